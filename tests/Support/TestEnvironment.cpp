// Linked into every test program: before any test runs, the process gets a home, configuration,
// data, cache, state and runtime folder of its own and the headless environment of the tests (no
// display, no sound device, no session bus), whoever started it: scripts/test, a plain ctest in
// any build folder or an IDE. Nothing a test writes lands in the caller's home, and nothing another
// program writes there meanwhile reaches a test. The folders go when the process that made them
// ends; a child process (a death test, a program a test starts) inherits them.
//
// At its end the process also ends the EGL display the tests draw on, if it opened one: the GL
// driver joins its rasteriser and compiler threads there, before the leak check at exit has to
// walk their thread-local storage (a driver thread met half-way through its exit there has made
// the check itself crash). The driver itself stays loaded.
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr const char* MARK = "VY_TEST_PRIVATE_ROOT";

class CTestEnvironment {
public:
    CTestEnvironment() {
        if (const char* inherited = std::getenv(MARK); inherited && std::filesystem::is_directory(inherited))
            return;
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vy-test-XXXXXX";
        if (!mkdtemp(pattern.data()))
            return;
        m_root = pattern;
        m_owner = getpid();
        const std::string home = m_root + "/home";
        Folder(home, "HOME");
        Folder(home + "/.config", "XDG_CONFIG_HOME");
        Folder(home + "/.local/share", "XDG_DATA_HOME");
        Folder(home + "/.local/state", "XDG_STATE_HOME");
        Folder(home + "/.cache", "XDG_CACHE_HOME");
        Folder(m_root + "/etc-xdg", "XDG_CONFIG_DIRS");  // no machine-wide settings of this host
        Folder(m_root + "/run", "XDG_RUNTIME_DIR");
        chmod((m_root + "/run").c_str(), 0700);
        setenv(MARK, m_root.c_str(), 1);

        setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);  // Mesa ignores HOME for its cache
        setenv("SDL_VIDEODRIVER", "offscreen", 1);       // tests that want X start their own server
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("ALSOFT_DRIVERS", "null", 1);
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        setenv("LP_NUM_THREADS", "2", 0);
    }
    ~CTestEnvironment() {
        if (getpid() == m_owner)
            EndEglDisplay();
        if (!m_root.empty() && getpid() == m_owner) {
            std::error_code ignored;
            std::filesystem::remove_all(m_root, ignored);
        }
    }

private:
    // Looked up at run time: most test programs have no EGL, and one that never initialised the
    // display finds nothing to end. The display is the one Engine/Gr/Gles3 opens in headless runs.
    static void EndEglDisplay() {
        using GetPlatformDisplay = void* (*)(unsigned, void*, const intptr_t*);
        using Terminate          = unsigned (*)(void*);
        using ReleaseThread      = unsigned (*)();
        auto getDisplay = reinterpret_cast<GetPlatformDisplay>(dlsym(RTLD_DEFAULT, "eglGetPlatformDisplay"));
        auto terminate  = reinterpret_cast<Terminate>(dlsym(RTLD_DEFAULT, "eglTerminate"));
        auto release    = reinterpret_cast<ReleaseThread>(dlsym(RTLD_DEFAULT, "eglReleaseThread"));
        if (!getDisplay || !terminate || !release)
            return;
        // Ending the display unloads the driver, and the leak check would then find the blocks
        // that only the driver's own data pointed to: it stays mapped.
        dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void*) {
                if (info->dlpi_name && std::strstr(info->dlpi_name, "/dri/"))
                    dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
                return 0;
            },
            nullptr);
        constexpr unsigned EGL_PLATFORM_SURFACELESS = 0x31DD;
        if (void* display = getDisplay(EGL_PLATFORM_SURFACELESS, nullptr, nullptr))
            terminate(display);
        release();
    }

    static void Folder(const std::string& path, const char* variable) {
        std::error_code ignored;
        std::filesystem::create_directories(path, ignored);
        setenv(variable, path.c_str(), 1);
    }

    std::string m_root;
    pid_t       m_owner = 0;
};

// Constructed before main and before the static objects of the program's other files, which may
// read the environment; no thread runs yet.
CTestEnvironment s_environment __attribute__((init_priority(101)));

}  // namespace
