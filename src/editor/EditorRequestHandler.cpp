#include "editor/EditorRequestHandler.h"

#include "base/object/Class.h"
#include "base/pot/Pot.h"
#include "base/pot/PotArray.h"
#include "editor/EditorFile.h"
#include "iac/IACProxy.h"
#include "iac/IACService.h"
#include "sys/fs/FileSystem.h"
#include "sys/fs/Path.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace quarn {

QUARN_REGISTER_CLASS(EditorRequestHandler, WorkHandler);

namespace {

std::string normalName(std::string_view name)
{
    Path path(name);
    path.normalize();
    return path.text();
}

// The name with every symbolic link, "." and ".." resolved; nothing for a
// file that does not exist.
std::optional<std::string> resolvedName(std::string_view name)
{
    if (name.empty())
        return std::nullopt;
    char resolved[PATH_MAX];
    if (!::realpath(std::string(name).c_str(), resolved))
        return std::nullopt;
    return std::string(resolved);
}

// The resolved name of an existing regular file: the only kind of file an
// IDE can have read.
std::optional<std::string> existingFileName(std::string_view name)
{
    std::optional<std::string> resolved = resolvedName(name);
    struct stat status {};
    if (!resolved || ::stat(resolved->c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return resolved;
}

} // namespace

EditorRequestHandler::EditorRequestHandler() = default;

EditorRequestHandler::~EditorRequestHandler() = default;

void EditorRequestHandler::post(std::string_view actionName, const Pot& args)
{
    enqueue(std::make_unique<EditorAction>(PotString(actionName), args));
}

PotString EditorRequestHandler::lookupFile(std::string_view fileName) const
{
    const std::string wanted = normalName(fileName);
    for (const auto& file : m_files) {
        if (normalName(file->fileName().view()) == wanted)
            return file->fileKey();
    }
    const std::optional<std::string> resolved = resolvedName(fileName);
    if (!resolved)
        return PotString();
    for (const auto& file : m_files) {
        if (resolvedName(file->fileName().view()) == resolved)
            return file->fileKey();
    }
    return PotString();
}

const EditorFile* EditorRequestHandler::findFileByKey(std::string_view fileKey) const
{
    for (const auto& file : m_files) {
        if (file->fileKey() == fileKey)
            return file.get();
    }
    return nullptr;
}

EditorRequestHandler::FileIdentifier EditorRequestHandler::identifierFor(std::string_view fileName)
{
    if (PotString recorded = lookupFile(fileName); !recorded.empty())
        return {recorded, true};
    const std::optional<std::string> fullName = existingFileName(fileName);
    if (!fullName || !m_asksForIdentifiers)
        return {};
    if (auto known = m_identifiers.find(*fullName); known != m_identifiers.end()) {
        known->second.lastUse = ++m_identifierUses;
        return {known->second.identifier, true};
    }
    if (!m_proxy || !m_proxy->isConnected())
        return {};
    // One exchange at a time on the connection: while it is taken (the IDE
    // calls us while our own call waits), the answer has to wait too.
    if (!m_proxy->isIdle())
        return {PotString(), false};
    return {askIdentifier(*fullName), true};
}

PotString EditorRequestHandler::askIdentifier(const std::string& fullName)
{
    const std::optional<IACProxy::Deadline> outer = m_proxy->callDeadline();
    IACProxy::Deadline deadline = std::chrono::steady_clock::now() + IdentifierCallLimit;
    if (outer && *outer < deadline)
        deadline = *outer;
    m_proxy->setCallDeadline(deadline);
    PotArray params;
    params.append(Pot(fullName));
    // An IDE that drops the connection on a call it does not know has not
    // ended the session: the connection is opened again for what follows.
    bool dropped = false;
    std::function<void()> onLost = m_proxy->onConnectionLost();
    m_proxy->setOnConnectionLost([&dropped] { dropped = true; });
    const IACResult result = m_proxy->call("PR", "GetFileIdentifier", params);
    m_proxy->setOnConnectionLost(onLost);
    m_proxy->setCallDeadline(outer);
    if (dropped) {
        m_asksForIdentifiers = false;
        m_proxy->reopenLater();
        return PotString();
    }

    const Pot given = result.returnValue(1);
    if (!result.isError() && given.isKind(PotKind::String) && given.asString().length() <= MaxIdentifierBytes) {
        if (result.ok() && !given.asString().empty())
            return keepIdentifier(fullName, given.asString());
        if (!result.ok()) {
            // [false, reason]: the IDE knows the call and not this file.
            return keepIdentifier(fullName, PotString());
        }
    }
    // A fault ("Unknown method"), no answer in time, or an answer of another
    // shape: this IDE does not offer the call.
    m_asksForIdentifiers = false;
    return PotString();
}

const PotString& EditorRequestHandler::keepIdentifier(const std::string& fullName, const PotString& identifier)
{
    if (m_identifiers.size() >= MaxKeptIdentifiers && m_identifiers.find(fullName) == m_identifiers.end()) {
        auto oldest = std::min_element(m_identifiers.begin(), m_identifiers.end(), [](const auto& a, const auto& b) {
            return a.second.lastUse < b.second.lastUse;
        });
        m_identifiers.erase(oldest);
    }
    KeptIdentifier& kept = m_identifiers[fullName];
    kept.identifier = identifier;
    kept.lastUse = ++m_identifierUses;
    return kept.identifier;
}

void EditorRequestHandler::forgetMissingIdentifier(std::string_view fileName)
{
    const std::optional<std::string> fullName = resolvedName(fileName);
    if (!fullName)
        return;
    if (auto known = m_identifiers.find(*fullName); known != m_identifiers.end() && known->second.identifier.empty())
        m_identifiers.erase(known);
}

void EditorRequestHandler::openFile(const PotString& identifier, std::uint32_t number, const Pot& attributes,
                                    bool atLine)
{
    Pot fileAttributes = attributes;
    if (fileAttributes.isNull() && m_proxy) {
        PotArray params;
        params.append(Pot(identifier));
        IACResult result = m_proxy->call("PR", "GetFileAttributes", params);
        if (result.ok())
            fileAttributes = result.returnValue(1);
    }
    const PotString fullName = fileAttributes.at("FullName").asString();
    if (fullName.empty()) {
        showError("Invalid file path.");
        return;
    }
    const bool writable = fileAttributes.at("Writable").asBool();
    if (atLine)
        showFileAtLine(fullName.view(), number, writable);
    else
        showFileAtPosition(fullName.view(), number, writable);

    if (identifier.empty() || findFileByKey(identifier.view()) || !m_proxy)
        return;
    PotArray params;
    params.append(Pot(identifier));
    params.append(Pot("http://" + IACService().serverAddress() + "/QuarnService"));
    (void)m_proxy->call("PR", "AttachObserverToFile", params).ok();
    // The call waited in a nested loop, where the same file may have been
    // shown and recorded already.
    if (!findFileByKey(identifier.view()))
        m_files.push_back(std::make_unique<EditorFile>(fullName, identifier));
}

void EditorRequestHandler::reloadRecordedFile(std::string_view fileKey)
{
    const EditorFile* file = findFileByKey(fileKey);
    if (!file)
        return;
    // Copied: reloadFile() may not keep the record alive for us.
    const PotString fileName = file->fileName();
    reloadFile(fileName.view(), FileSystem().isWritable(Path(fileName.view())));
}

void EditorRequestHandler::handle(EditorAction& action)
{
    const PotString name = action.name();
    const Pot& args = action.args();
    if (name == "LoadFileItem") {
        if (args.size() == 0) {
            showError("No file");
            return;
        }
        openFile(args.at(std::size_t{0}).asString(), 0, Pot(), false);
    } else if (name == "LoadFile") {
        showFileAtPosition(args.asString().view(), 0, false);
    } else if (name == "ShowFileAt") {
        const Pot line = args.at("Line");
        const bool atLine = !line.isNull();
        const Pot number = atLine ? line : args.at("Pos");
        // A negative number would reach Emacs as a huge unsigned one; the
        // start of the file is the nearest place that exists.
        openFile(args.at("PIP").asString(), static_cast<std::uint32_t>(std::max(number.asInt(), 0)),
                 args.at("Attributes"), atLine);
    } else if (name == "UpdateFile") {
        reloadRecordedFile(args.asString().view());
    }
}

bool EditorRequestHandler::canWork() const
{
    return m_proxy && m_proxy->isReady();
}

} // namespace quarn
