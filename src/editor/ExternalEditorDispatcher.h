#pragma once

#include "base/pot/Pot.h"
#include "base/pot/PotString.h"
#include "iac/IACServiceDispatcher.h"
#include "net/iacrecords/IACResult.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace quarn {

class EditorRequestHandler;
class QuarnRequestHandler;

/// The editor's side of the link with the IDE, in three roles:
///
///  - the "ExternalEditor" service the IDE calls, entered in the IAC service
///    under "QuarnService" (dispatch());
///  - the connection sequence: connect to the IDE session, start the
///    bridge's own IAC server, register the editor component and its eight
///    actions, and undo all of it at the end;
///  - the owner of the two request handlers, the editor's
///    (createEditorRequestHandler(), supplied by the concrete editor) and
///    the IDE's (QuarnRequestHandler).
///
/// Counted: born with its maker's reference; while connected, the IAC
/// service's route holds one more.
class ExternalEditorDispatcher : public IACServiceDispatcher {
public:
    QUARN_OBJECT(ExternalEditorDispatcher);

    /// The name under which the dispatcher is entered in the IAC service,
    /// and the path word of the URL the IDE calls it at.
    static constexpr std::string_view DispatcherName = "QuarnService";

    /// Serves one call of the "ExternalEditor" service: "CallAction",
    /// "GetNActions", "ExpandArgs", "GetActionState", "DoObserve"; any other
    /// method gets the error record "Unknown method: <name>".
    void dispatch(IACResult& result, const Pot& call) override;
    /// "CallAction" with a text action name and an array of arguments, the
    /// IDE's most frequent call, answered straight into the body.
    bool answerPlainCall(const XMLRPCCallView& call, std::string& body) override;

    /// disconnect(), then asks the event loop to stop with status 0.
    virtual void quit();
    /// Tells the IDE (queued) that the current file has changed, under its
    /// identifier: the recorded one, or one the IDE gives for a file that it
    /// never showed (asked now when the connection is free, else when the
    /// request is sent); empty text when there is none.
    virtual void updateFile();
    /// A new editor request handler, owned by the caller.
    virtual std::unique_ptr<EditorRequestHandler> createEditorRequestHandler() = 0;
    virtual void registerActions();
    virtual void unregisterActions();
    /// Queues "UpdateFile" for a "PR" notification that names a file.
    virtual void doObserve(const Pot& notification);
    virtual PotString serviceName() const;
    /// "|" followed by the service name.
    virtual PotString componentName() const;
    /// Runs one editor action; returns its value, or nothing for an action
    /// that has none (the IDE is then answered false).
    virtual std::optional<Pot> callAction(std::string_view name, const Pot& args);

    /// Connects to the IDE session at `address` ("host:port"; empty: found
    /// by name) within 5 seconds, starts the bridge's server on `port` (0:
    /// chosen by the system) and registers with the IDE; progress and
    /// failures are shown in the editor. Runs the loop nested. Read the
    /// outcome with isConnected(). Connecting and registering take at most
    /// connectTimeoutSeconds() together; later calls at most the seconds of
    /// the environment variable QUARN_CALL_TIME_LIMIT (60 without it, 0: no
    /// limit). From
    /// then on, an end of the session (the IDE closes the connection or
    /// fails) asks the loop to stop, as quit() and the IDE's shutdown notice
    /// do.
    void connect(std::string_view address, int port);
    /// Unregisters, within RemoveActionsLimit + UnregisterLimit (half a
    /// second when the IDE hangs or a termination signal came); shows
    /// "Disconnected from Quarn", or the error.
    void disconnect();

    static constexpr unsigned DefaultConnectTimeoutSeconds = 5;
    /// The limit of connect(): DefaultConnectTimeoutSeconds unless a test
    /// sets a shorter one.
    unsigned connectTimeoutSeconds() const { return m_connectTimeoutSeconds; }
    void setConnectTimeoutSeconds(unsigned seconds) { m_connectTimeoutSeconds = seconds; }
    static constexpr int DefaultCallTimeLimitSeconds = 60;
    /// How long leaving may take: an IDE that has been answering gets the
    /// first pair; one whose last call was given up, or any IDE after a
    /// termination signal, the second (half a second in all).
    static constexpr std::chrono::milliseconds RemoveActionsLimit{2000};
    static constexpr std::chrono::milliseconds UnregisterLimit{1000};
    static constexpr std::chrono::milliseconds HurriedRemoveActionsLimit{300};
    static constexpr std::chrono::milliseconds HurriedUnregisterLimit{200};
    bool isConnected() const;
    IACResult registerService();
    IACResult unregisterService();
    /// Builds the descriptor [name, component, componentName(), category,
    /// kind, argumentType, resultType, flag], keeps it and sends it to the
    /// IDE ("AddAction").
    void addAction(std::string_view name, std::string_view component, std::string_view category, std::string_view kind,
                   std::string_view argumentType, std::string_view resultType, bool flag);

    void setSelectedString(std::string_view text) { m_selectedString = PotString(text); }
    void setCurrentFile(std::string_view text) { m_currentFile = PotString(text); }
    const PotString& selectedString() const { return m_selectedString; }
    const PotString& currentFile() const { return m_currentFile; }

    /// Where in the current file the selection's name is, when the editor
    /// said so: line and column from 1 (the column in characters). Our own
    /// addition: the IDE may ask for it with the action "GetEditorPlace",
    /// answered {"File", "Line", "Column"}, or false without a place.
    struct EditorPlace {
        std::uint32_t line = 0;
        std::uint32_t column = 0;
        bool known() const { return line > 0 && column > 0; }
    };
    void setEditorPlace(EditorPlace place) { m_editorPlace = place; }
    EditorPlace editorPlace() const { return m_editorPlace; }

    void showMessage(std::string_view text);
    void showError(std::string_view text);

    EditorRequestHandler* editorHandler() const { return m_editorHandler.get(); }
    QuarnRequestHandler* ideHandler() const { return m_ideHandler.get(); }
    /// The descriptors registered, in order.
    const Pot& actions() const { return m_actions; }

protected:
    ExternalEditorDispatcher();
    /// Takes the session watch and both handlers out of the loop, then
    /// deletes them.
    ~ExternalEditorDispatcher() override;

private:
    /// Has the editor handler learn the current file's IDE identifier while
    /// the connection is free (EditorRequestHandler::identifierFor()).
    void learnCurrentFileIdentifier();
    /// Stops the IAC service and withdraws this dispatcher from it.
    void leaveService();

    bool m_connected = false;
    PotString m_serviceName;
    Pot m_actions;
    std::unique_ptr<EditorRequestHandler> m_editorHandler;
    std::unique_ptr<QuarnRequestHandler> m_ideHandler;
    PotString m_selectedString;
    PotString m_currentFile;
    EditorPlace m_editorPlace;
    int m_port = 0;
    unsigned m_connectTimeoutSeconds = DefaultConnectTimeoutSeconds;
    // Entered in the IAC service (which then holds a reference on us).
    bool m_inService = false;
};

} // namespace quarn
