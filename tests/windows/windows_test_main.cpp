#include <windows.h>

#include <objbase.h>

#include <gtest/gtest.h>

// The tests run on a thread in a single-threaded COM apartment, as the host's window thread does.
int main(int argc, char **argv)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    CoUninitialize();
    return result;
}
