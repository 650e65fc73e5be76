// qiro-launcher (not built yet: starts nothing).
int main()
{
    return 0;
}
