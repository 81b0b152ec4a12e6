#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "runtime/PythonRuntime.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#ifndef QUARN_PYTHON_PREFIX
#error "QUARN_PYTHON_PREFIX must name the prefix the interpreter library was configured with"
#endif

namespace quarn {

namespace {

bool s_started = false;
bool s_failed = false;
bool s_finalizeRequested = false;
void (*s_tearDownHook)() = nullptr;

const std::string& versionDirectory()
{
    static const std::string name =
        "python" + std::to_string(PY_MAJOR_VERSION) + "." + std::to_string(PY_MINOR_VERSION);
    return name;
}

bool isDirectory(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool appendPath(PyWideStringList& list, const std::string& path)
{
    wchar_t* wide = Py_DecodeLocale(path.c_str(), nullptr);
    if (wide == nullptr)
        return false;
    PyStatus status = PyWideStringList_Append(&list, wide);
    PyMem_RawFree(wide);
    return !PyStatus_Exception(status);
}

void reportStatus(const char* what, const PyStatus& status)
{
    std::fprintf(stderr, "PythonInterpreter: %s: %s%s%s\n", what, status.func != nullptr ? status.func : "",
                 status.func != nullptr ? ": " : "", status.err_msg != nullptr ? status.err_msg : "failed");
}

// Runs at process end, after the static objects made after start-up are
// gone. Values destroyed later must not touch the interpreter any more.
void tearDown()
{
    if (!s_started)
        return;
    if (s_finalizeRequested && Py_IsInitialized()) {
        PyErr_Clear();
        Py_FinalizeEx();
    }
    if (s_tearDownHook != nullptr)
        s_tearDownHook();
}

void flushStream(const char* name)
{
    PyObject* stream = PySys_GetObject(name); // borrowed
    if (stream == nullptr || stream == Py_None)
        return;
    PyObject* result = PyObject_CallMethod(stream, "flush", nullptr);
    Py_XDECREF(result);
    PyErr_Clear();
}

} // namespace

std::string PythonRuntime::installationDirectory()
{
    // Lexically the parent of "$QUARN_DIR4/config": the variable itself,
    // without trailing separators.
    const char* value = std::getenv("QUARN_DIR4");
    std::string directory = value != nullptr ? value : "";
    while (directory.size() > 1 && directory.back() == '/')
        directory.pop_back();
    if (directory.empty())
        return ".";
    return directory;
}

std::string PythonRuntime::home()
{
    std::string directory = installationDirectory();
    return directory == "/" ? "/python" : directory + "/python";
}

std::vector<std::string> PythonRuntime::searchPath()
{
    std::string installation = installationDirectory();
    std::string home = PythonRuntime::home();
    std::string library = home + "/lib/" + versionDirectory();
    std::string standard = std::string(QUARN_PYTHON_PREFIX) + "/lib/" + versionDirectory();
    return {
        home,
        library,
        library + "/lib-dynload",
        (installation == "/" ? "" : installation) + "/lib",
        standard,
        standard + "/lib-dynload",
    };
}

bool PythonRuntime::isRunning()
{
    return s_started && Py_IsInitialized();
}

bool PythonRuntime::start(int argc, char** argv)
{
    if (s_started) {
        if (Py_IsInitialized())
            PyErr_Clear();
        return true;
    }
    if (s_failed)
        return false;

    // Isolated: the interpreter reads no environment variables and no user
    // site directory of its own, so its behaviour does not depend on the
    // shell that started the program.
    PyConfig config;
    PyConfig_InitIsolatedConfig(&config);
    config.site_import = 0;
    // Signals belong to the program's own event loop.
    config.install_signal_handlers = 0;
    config.parse_argv = 0;

    bool ok = true;
    PyStatus status;
    std::string home = PythonRuntime::home();
    // Only a bundled interpreter gets a home; without one the interpreter
    // would look for its standard library there and fail to start.
    if (isDirectory(home)) {
        status = PyConfig_SetBytesString(&config, &config.home, home.c_str());
        ok = ok && !PyStatus_Exception(status);
    }
    if (ok && argc > 0 && argv != nullptr && argv[0] != nullptr) {
        status = PyConfig_SetBytesString(&config, &config.program_name, argv[0]);
        ok = !PyStatus_Exception(status);
        if (ok) {
            status = PyConfig_SetBytesArgv(&config, argc, argv);
            ok = !PyStatus_Exception(status);
        }
    }
    for (const std::string& entry : searchPath())
        ok = ok && appendPath(config.module_search_paths, entry);
    config.module_search_paths_set = 1;
    if (!ok) {
        std::fprintf(stderr, "PythonInterpreter: cannot build the interpreter configuration\n");
        PyConfig_Clear(&config);
        s_failed = true;
        return false;
    }

    status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    if (PyStatus_Exception(status)) {
        reportStatus("cannot start the interpreter", status);
        s_failed = true;
        return false;
    }
    s_started = true;
    std::atexit(tearDown);
    return true;
}

void PythonRuntime::setTearDownHook(void (*hook)())
{
    s_tearDownHook = hook;
}

void PythonRuntime::finalize()
{
    if (!isRunning())
        return;
    PyErr_Clear();
    flushStream("stdout");
    flushStream("stderr");
    s_finalizeRequested = true;
}

} // namespace quarn
