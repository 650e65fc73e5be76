@echo off
rem Starts the QIRO Player launcher at logon; the launcher starts the player from the slot
rem that current.txt names. Expects the layout in %APPDATA%\QIROPlayer (install-autostart.cmd
rem copies this file into the Startup folder).
start "QIRO Player" /min "%APPDATA%\QIROPlayer\qiro-launcher.exe"
