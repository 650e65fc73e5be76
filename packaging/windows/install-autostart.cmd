@echo off
rem Puts the autostart entry into the Startup folder of the user running this (no
rem administrator rights needed); the player then starts with every logon of that user.
copy /Y "%~dp0qiro-player-autostart.cmd" "%APPDATA%\Microsoft\Windows\Start Menu\Programs\Startup\" >nul
if errorlevel 1 (echo Autostart konnte nicht eingetragen werden. & exit /b 1)
echo Autostart eingetragen.
