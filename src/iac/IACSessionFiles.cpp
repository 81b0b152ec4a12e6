#include "iac/IACSessionFiles.h"

#include "services/properties/Properties.h"
#include "sys/exit/ExitFileRegistry.h"
#include "sys/fs/FileSystem.h"

#include <fstream>

namespace quarn {

bool IACSessionFiles::isTrusted()
{
    return Properties().getBool("quarn::userServerPathTrusted", true);
}

Path IACSessionFiles::directory(int port)
{
    Properties properties;
    Path path = properties.getPath("quarn::userServerPath", Path("."));
    path.append("IAC");
    PotString session = properties.getText("args::session");
    if (session.empty())
        path.append("session_" + std::to_string(port));
    else
        path.append(session.view());
    return path;
}

std::string IACSessionFiles::findAddress(std::string_view name)
{
    if (!isTrusted())
        return {};
    // Servers are looked for in the session named on the command line (or
    // found by start-up); the port part of an unnamed session is unknown
    // here, hence 0.
    Path file = directory(0);
    file.append(name);
    std::ifstream in(file.nativeText());
    if (!in)
        return {};
    std::string port;
    in >> port;
    return "localhost:" + port;
}

bool IACSessionFiles::makeDirectory(const Path& directory)
{
    if (!FileSystem().makeDirectory(directory, FileSystem::Parents::Yes))
        return false;
    ExitFileRegistry::registerDirectory(directory.nativeText());
    return true;
}

bool IACSessionFiles::writePort(const Path& file, int port)
{
    const std::string native = file.nativeText();
    ExitFileRegistry::registerFile(native);
    std::ofstream out(native, std::ios::out | std::ios::trunc);
    out << port << '\n';
    out.close();
    return static_cast<bool>(out);
}

void IACSessionFiles::remove(const Path& file)
{
    FileSystem fileSystem;
    const std::string native = file.nativeText();
    fileSystem.removeFile(file);
    ExitFileRegistry::unregister(native);
    // A directory that still holds another server's file stays, and stays
    // registered: it goes at exit if it is empty by then.
    Path directory = file.parent();
    if (fileSystem.removeDirectory(directory))
        ExitFileRegistry::unregister(directory.nativeText());
}

} // namespace quarn
