// patchprobe: a small program that runs the self-patching start and, when asked, patches itself,
// for the self-patching tests. Each start appends one line to $VY_PROBE_REPORT:
//   <file name>|<OsPatchStartup result>|<its arguments as the system shows them, joined by ' '>
// and, after an install, "<file name>|install|<result>". With $VY_PROBE_IMAGE (a file),
// $VY_PROBE_KEY (64 hex digits) and $VY_PROBE_TARGET set, a start without "-image" installs that
// image with the key as release key, the target as path and the image flag. With $VY_PROBE_RESTART
// set, it starts itself again (OsPatchRestart; the copy runs without that setting) and adds
// "<file name>|restart|<result>|<held or free>": whether the patch lock was held after it.
#include "Base/Os/Linux/RuntimeDir.h"
#include "Base/Os/OsPatch.h"
#include "Base/Os/OsTest.h"
#include "Base/Os/Types.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace {

const CmdDef s_options[] = {
    {CMD_TYPE_STRING, u"password", 1},
    {CMD_TYPE_SWITCH, u"log", 2},
    {CMD_TYPE_SWITCH, u"image", 3},
    {CMD_TYPE_STRING, u"email", 4},
};

std::vector<std::string> OwnArguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find('\0', at);
        if (end == std::string::npos)
            end = all.size();
        args.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    return args;
}

void Report(const std::string& line) {
    const char* path = std::getenv("VY_PROBE_REPORT");
    if (!path)
        return;
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    std::string text = line + "\n";
    ssize_t put = write(fd, text.data(), text.size());
    (void)put;
    close(fd);
}

// Whether another holder has the patch lock: a second open of its file cannot take it.
bool PatchLockHeld() {
    char dir[4096];
    if (!OsGetRuntimeDir(dir, sizeof(dir)))
        return false;
    int fd = open((std::string(dir) + "/QF-Mutex-OsPatch").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);
    return held;
}

std::u16string Wide(const std::string& path) {
    std::u16string out;
    for (char ch : path)
        out += ch == '/' ? u'\\' : (char16_t)(unsigned char)ch;
    return out;
}

}  // namespace

int main() {
    OsPatchSetArgFilter(s_options, sizeof(s_options) / sizeof(s_options[0]), 1);
    std::vector<std::string> args = OwnArguments();
    std::string name = args.empty() ? "?" : args[0].substr(args[0].rfind('/') + 1);
    std::string joined;
    bool image = false;
    for (size_t i = 1; i < args.size(); ++i) {
        joined += (i > 1 ? " " : "") + args[i];
        image |= args[i] == "-image";
    }
    int result = OsPatchStartup();
    Report(name + "|" + std::to_string(result) + "|" + joined);
    if (!result)
        return 0;
    if (std::getenv("VY_PROBE_RESTART")) {
        unsetenv("VY_PROBE_RESTART");
        const int restarted = OsPatchRestart();
        Report(name + "|restart|" + std::to_string(restarted) + "|" + (PatchLockHeld() ? "held" : "free"));
        return 0;
    }

    const char* imagePath = std::getenv("VY_PROBE_IMAGE");
    const char* keyHex = std::getenv("VY_PROBE_KEY");
    const char* target = std::getenv("VY_PROBE_TARGET");
    if (image || !imagePath || !keyHex || !target || std::strlen(keyHex) != 2 * OS_PATCH_KEY_BYTES)
        return 0;
    static u8 key[OS_PATCH_KEY_BYTES];
    for (u32 i = 0; i < OS_PATCH_KEY_BYTES; ++i)
        key[i] = (u8)std::stoul(std::string(keyHex + 2 * i, 2), nullptr, 16);
    OsPatchSetKeyForTest(key);
    std::ifstream file(imagePath, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    int installed = OsPatchInstall(bytes.data(), (u32)bytes.size(), Wide(target).c_str(), 1);
    Report(name + "|install|" + std::to_string(installed));
    return 0;
}
