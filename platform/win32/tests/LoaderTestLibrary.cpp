// A library for the loader's tests, built twice under two names. It tells
// the program that loaded it when it is unloaded, through a function the
// program exports; it loads as well into a program without one. While it
// is held (LoaderTestHold) it answers DllCanUnloadNow with S_FALSE, as a
// library whose objects still live does.

extern "C" {
__attribute__((weak)) void QKLoaderTestUnloaded(const char* name);

__attribute__((visibility("default"))) int LoaderTestAdd(int a, int b) { return a + b; }
__attribute__((visibility("default"))) const char* LoaderTestName() { return QK_TEST_LIBRARY_NAME; }

static int Holds = 0;
__attribute__((visibility("default"))) void LoaderTestHold(int change) { Holds += change; }
__attribute__((visibility("default"))) int DllCanUnloadNow() { return Holds > 0 ? 1 : 0; }
}

__attribute__((destructor)) static void Unloaded() {
  if (QKLoaderTestUnloaded) QKLoaderTestUnloaded(QK_TEST_LIBRARY_NAME);
}
