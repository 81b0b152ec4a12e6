;;; quarn.el --- Browse code through the Quarn IDE  -*- lexical-binding: t; -*-

;; Copyright (C) 2024 The quarnemacs developers

;; Author: The quarnemacs developers
;; Version: 0.2.0
;; Package-Requires: ((emacs "26.1"))
;; Keywords: tools, languages, c

;; This file is not part of GNU Emacs.

;;; Commentary:

;; Quarn mode joins Emacs to a running Quarn IDE session through the
;; `quarnemacs' bridge.  Emacs starts the bridge as a subprocess and
;; the two talk in text lines over the bridge's standard input and
;; output: Emacs asks the IDE to browse code (edit a symbol, show a
;; class hierarchy, find references, ...) and the IDE asks Emacs to
;; visit files, reload them and show messages.
;;
;; Set-up, once an IDE session (or the stand-in IDE) runs:
;;
;;   (require 'quarn)
;;   (setq quarn-program "/path/to/build/bin/quarnemacs")
;;   (global-set-key (kbd "C-c q") 'quarn-command-map)
;;
;; then M-x quarn-mode.  `C-c q' is only a suggestion: `C-c' followed
;; by a letter is the user's own, so bind `quarn-command-map' to
;; whatever prefix you like.  In the map each command sits under the
;; letter the bridge knows it by:
;;
;;   g  go to the definition     e  declaration <-> definition,
;;                                  or header <-> source file
;;   s  go to the base class     m  go to the overridden function
;;   w  go to the class          t  list the class hierarchy
;;   T  list related classes     x  list what the name uses
;;   X  list what uses the name  c  list the files that the name's
;;                                  file includes
;;   C  list where the name's    r  make the IDE read the file again
;;      file is included
;;   p  ... the project again    R  ... the projects marked in the IDE
;;   P  ... all projects again   u  tell the IDE the file changed
;;   .  go to the last late answer
;;   q  quit the bridge          Q  reconnect
;;
;; Each command sends the buffer's file name, the line of point and the
;; active region or, without one, the (qualified) name at point.
;;
;; Design rules that the code keeps:
;;
;; - Nothing blocks: turning the mode off or leaving Emacs sends "q",
;;   closes the bridge's input and lets the sentinel finish.
;; - An answer never takes the selected window away from the user:
;;   one that arrives after the user cancelled, after xref gave up or
;;   after the user went elsewhere is announced in the echo area
;;   (see `quarn-late-answer') and `quarn-go-to-answer' goes there.
;; - Every command gets feedback: the bridge passes on the IDE's
;;   refusals and confirmations, which are shown as they arrive.
;; - Listings of places are shown in one buffer per kind, beside the
;;   current window, never as buffers visiting the IDE's files.
;; - All state of one bridge lives in one `quarn--connection'.

;;; Code:

(require 'cl-lib)
(require 'compile)
(require 'filenotify)
(require 'project)
(require 'subr-x)
(require 'thingatpt)
(require 'xref)

;;;; Customization

(defgroup quarn nil
  "Browse code through the Quarn IDE."
  :group 'tools
  :prefix "quarn-")

(defcustom quarn-program "quarnemacs"
  "The bridge program that `quarn-mode' starts.
Either a name found on the variable `exec-path' or a file name, for instance
the build folder's bin/quarnemacs."
  :type 'string)

(defcustom quarn-program-args nil
  "Extra command-line arguments for `quarn-program'."
  :type '(repeat string))

(defcustom quarn-session nil
  "Id of the IDE session to join, or nil to join the one found.
When set, it is passed to the bridge as --session=ID."
  :type '(choice (const :tag "Find the running session" nil)
                 (string :tag "Session id")))

(defcustom quarn-coding-system 'utf-8-unix
  "Coding system of file names and texts exchanged with the bridge."
  :type 'coding-system)

(defcustom quarn-use-xref t
  "Whether xref asks the IDE while `quarn-mode' is on.
Then \\[xref-find-definitions] goes to the definition that the IDE finds,
and \\[xref-find-references] lists the places that the IDE finds.
Only in buffers of `quarn-xref-modes' and, when set, of files
under `quarn-project-directories'.  The IDE backend comes after
any backend that the buffer's major mode installs for itself."
  :type 'boolean)

(defcustom quarn-xref-modes '(c-mode c++-mode objc-mode c-ts-mode c++-ts-mode)
  "Major modes whose buffers the IDE serves for xref.
A buffer whose mode is one of these or derives from one uses the
IDE for \\[xref-find-definitions]; t means every file buffer."
  :type '(choice (const :tag "Every file buffer" t)
                 (repeat :tag "Modes" symbol)))

(defcustom quarn-project-directories nil
  "Folders of the projects that the IDE serves, or nil when not known.
When set, xref asks the IDE only about files under one of them."
  :type '(repeat directory))

(defcustom quarn-xref-timeout 5
  "Seconds that an xref request waits for the IDE's answer.
An answer that comes later is announced, not shown (see
`quarn-late-answer')."
  :type 'number)

(defcustom quarn-stop-timeout 3
  "Seconds the bridge has to end after being asked to quit.
After that it is ended by a signal.  Emacs never waits for it."
  :type 'number)

(defcustom quarn-answer-lifetime 60
  "Seconds after a command during which the IDE's answer counts as its.
The IDE may also show a file of its own accord, for instance when
you click on a name in the IDE.  The bridge says which command
each of its lines answers, so this matters only with a bridge that
does not: then a place that the IDE shows when no command waits, or
more than this many seconds after the command, is taken for the
IDE's own wish and shown at once; one that comes in time is the
command's answer, shown only while you still wait for it (see
`quarn-late-answer')."
  :type 'number)

(defcustom quarn-late-answer 'message
  "What to do with an answer that comes after you went on.
That is, after \\[keyboard-quit], after \\[xref-find-definitions] stopped waiting,
or after you went to another window or buffer.
`message': say where it is; \\[quarn-go-to-answer] goes there.
`display': also show it in another window, without selecting
that window."
  :type '(choice (const :tag "Say where it is" message)
                 (const :tag "Show it in another window" display)))

(defcustom quarn-landing-lines 3
  "How far from the IDE's line a jump looks for the name asked for.
After a jump to a line, point goes to the name when it is on that
line or on one of this many lines before or after it."
  :type 'integer)

(defcustom quarn-listings-in-xref nil
  "Whether listings of places are shown in xref's list.
nil: in a buffer of their own per kind (`quarn-listing-mode')."
  :type 'boolean)

(defcustom quarn-notify-on-save t
  "Which saved files the IDE hears about while `quarn-mode' is on.
t: every saved file; `ide': only the files that the IDE showed in
this session; nil: none (\\[quarn-file-changed] still tells it)."
  :type '(choice (const :tag "Every file" t)
                 (const :tag "Files shown by the IDE" ide)
                 (const :tag "None" nil)))

(defcustom quarn-auto-reconnect t
  "What the mode does when the IDE session it was connected to ends.
t: the mode stays on and waits for the IDE, which the mode line
shows as \" Quarn:waiting\"; as soon as the IDE starts a session
of the same id again, the mode connects to it by itself.  Waiting
costs nothing: Emacs is told by the system when the IDE's session
file appears.
A number N: up to N attempts to connect, the first after 2 seconds,
each next one after twice as long, at most a minute apart; the mode
stays on meanwhile.
nil: the mode goes off.
In every case \\[quarn-reconnect] connects at once."
  :type '(choice (const :tag "Wait for the IDE to come back" t)
                 (integer :tag "Attempts")
                 (const :tag "Never; the mode goes off" nil)))

(defcustom quarn-xref-while-waiting 'say
  "What \\[xref-find-definitions] does while the mode waits for the IDE.
`say': it says in the echo area that the IDE is not there yet.
`next': it leaves the question to the next xref backend, as if
the mode were off.  See `quarn-auto-reconnect'."
  :type '(choice (const :tag "Say that the IDE is not there" say)
                 (const :tag "Ask the next backend" next)))

(defcustom quarn-exit-wait 0.2
  "Seconds that leaving Emacs waits at most for the bridge to sign off.
The bridge tells the IDE that the editor leaves as soon as it reads
the quit command, within milliseconds; 0 does not wait at all."
  :type 'number)

(defcustom quarn-check-session-files t
  "Whether turning the mode on first looks for an IDE session file.
When none is found, the mode says so at once instead of starting a
bridge that would wait for its time limit.  Turn it off for a bridge
that finds its IDE some other way."
  :type 'boolean)

(defcustom quarn-log-events t
  "Whether the lines exchanged with the bridge go to *quarn-events*."
  :type 'boolean)

(defcustom quarn-events-buffer-size 200000
  "Characters kept in the *quarn-events* buffer; older lines go."
  :type 'integer)

;;;; Constants

(defconst quarn--separator "\t"
  "Field separator that Emacs switches the bridge to.
A tab, so that file names and selections with spaces go through.")

(defconst quarn--max-line-bytes 4095
  "Longest command line, line end excluded, that Emacs sends.
The IDE needs no more than a name or a short region, so a longer
selection is cut to fit; the bridge itself drops only lines far
longer than this.")

(defconst quarn--listing-check-lines 20
  "How many lines of a file decide whether it is a listing.
A file that the IDE sends without a listing header, whose first
lines all read `file:line:', is shown as a listing.")

(defconst quarn--listing-regexp "^\\([^:\n]+\\):\\([0-9]+\\):\\(?:\\([0-9]+\\):\\)?"
  "Regexp matching one place of a `file:line: text' listing.
A place may also name the column of the name it is about, from 1:
`file:line:column: text'.")

(defconst quarn--listing-header-regexp
  "\\`-\\*-.*\\_<mode:[ \t]*\\([^ \t;]+\\)\\(?:.*quarn-listing-kind:[ \t]*\\([^ \t;]+\\)\\)?"
  "Regexp matching the mode line that starts a listing file.")

(defconst quarn--listing-kinds
  '((?x . "references") (?X . "referenced-by")
    (?c . "component-references") (?C . "component-referenced-by")
    (?t . "hierarchy") (?T . "relatives") (?w . "class")
    (?g . "definitions") (?e . "definitions") (?s . "definitions")
    (?m . "definitions"))
  "The kind of listing that each command letter may bring.")

(defconst quarn--place-letters '(?g ?e ?s ?m ?w ?t ?T ?x ?X ?c ?C)
  "Command letters whose answer is a place or a listing.")

(defconst quarn--cancel-commands
  '(keyboard-quit keyboard-escape-quit minibuffer-keyboard-quit abort-recursive-edit)
  "Commands by which the user gives up waiting.")

;;;; State

(cl-defstruct (quarn--connection (:constructor quarn--connection-make)
                                 (:copier nil))
  "One bridge process and what Emacs knows of its talk with the IDE."
  (process nil :documentation "The bridge's process.")
  (state 'starting
         :documentation "One of `starting', `connecting', `connected',
`disconnected', `failed' or `refused'.")
  (session nil :documentation "Name of the IDE session joined, once known.")
  (separator " " :documentation "Separator of the bridge's fields.")
  (ready nil :documentation "Non-nil once the bridge uses `quarn--separator'.")
  (queue nil :documentation "Lines held until the bridge is ready, oldest first.")
  (partial "" :documentation "Bytes of an output line not ended yet.")
  (last-error nil :documentation "The bridge's last error text.")
  (refused nil :documentation "The session another editor holds, when refused.")
  (stopping nil :documentation "Non-nil once Emacs asked the bridge to quit.")
  (restart nil :documentation "Non-nil: start a new bridge when this one ended.")
  (requests nil :documentation "`quarn--request's waiting, oldest first.")
  (sent 0 :documentation "Lines sent to the bridge, which numbers them alike.")
  (marked nil :documentation "Non-nil once the bridge marks its lines.
It then brackets the lines that answer each command line with
\"[N\" and \"]N\", and writes its own word on the session as
\"S\" and \"E\" lines, apart from the IDE's texts.")
  (mark nil :documentation "Number of the command line being answered, or nil.")
  (kill-timer nil :documentation "Timer that ends a bridge slow to quit.")
  (started (float-time) :documentation "When the bridge was started."))

(cl-defstruct (quarn--request (:constructor quarn--request-make)
                              (:copier nil))
  "A command that waits for the IDE to name a place or a listing."
  (letter nil :documentation "The command's letter.")
  (identifier nil :documentation "The name asked about, or nil.")
  (file nil :documentation "The file the command was given in.")
  (line nil :documentation "The line the command was given at.")
  (time (float-time) :documentation "When it was sent.")
  (number nil :documentation "The number of its line, once sent.")
  (window nil :documentation "The selected window when it was sent.")
  (buffer nil :documentation "That window's buffer then.")
  (origin nil :documentation "Marker where it was given, for \\[xref-go-back].")
  (xref nil :documentation "Non-nil while xref waits for the answer.")
  (cancelled nil :documentation "Non-nil once the user gave up waiting.")
  (answered nil :documentation "Non-nil once the answer arrived.")
  (answer nil :documentation "For xref: (place . PLACE), (items . ITEMS) or
(miss . TEXT).")
  (listing nil :documentation "The listing buffer that asked again, or nil."))

(defvar quarn--connection nil
  "The `quarn--connection' of the running bridge, or nil.")

(defvar quarn--ending nil
  "The `quarn--connection' of a bridge asked to quit, until it has ended.")

(defvar quarn--retry-timer nil
  "Timer of the next automatic reconnection, or nil.")

(defvar quarn--retry-count 0
  "Automatic reconnections tried since the last connection.")

(cl-defstruct (quarn--wait (:constructor quarn--wait-make)
                           (:copier nil))
  "The mode's wait for an IDE session to come back."
  (session nil :documentation "The session id waited for, or nil for any.")
  (seen nil :documentation "Session files there when the wait began, as
\(FILE . STAMP) pairs: only a new or rewritten one ends the wait.")
  (watches nil :documentation "(FOLDER . DESCRIPTOR) of the folders watched.")
  (timer nil :documentation "Timer that looks every second, without file
notifications, or nil."))

(defvar quarn--waiting nil
  "The `quarn--wait' while the mode waits for the IDE, or nil.")

(defvar quarn--wait-started nil
  "Non-nil when the running bridge was started because the wait ended.
It is the session id waited for, or t for any; a bridge that then
fails to connect leaves the mode waiting again.")

(defvar quarn--late-place nil
  "The last place that came late, as a marker, or nil.")

(defvar-local quarn--made-read-only nil
  "Non-nil when the IDE made this buffer read-only.")

(defvar-local quarn--shown-by-ide nil
  "Non-nil when the IDE has shown this buffer's file.")

(defvar-local quarn-text-file nil
  "The file whose text this buffer shows, as the bridge named it.")

(defvar-local quarn-listing-kind nil
  "The kind of this listing, for instance \"references\".")

(defvar-local quarn--listing-request nil
  "The request whose answer this listing shows, for asking again.")

;;;; Process

(defun quarn--command ()
  "Return the bridge's command line as a list of strings."
  (append (list quarn-program)
          (and quarn-session (not (string-empty-p quarn-session))
               (list (concat "--session=" quarn-session)))
          quarn-program-args
          ;; Each answer then names the request it belongs to.
          (list "--line-marks")))

(defun quarn--process ()
  "Return the running bridge process, or nil."
  (let ((proc (and quarn--connection
                   (quarn--connection-process quarn--connection))))
    (and proc (process-live-p proc) proc)))

(defun quarn--live-p ()
  "Return non-nil when the bridge process is running."
  (and (quarn--process) t))

(defun quarn--state ()
  "Return the state of the connection, `stopped' when there is none."
  (cond ((quarn--live-p) (quarn--connection-state quarn--connection))
        ((and quarn--ending (quarn--connection-restart quarn--ending))
         'reconnecting)
        (quarn--retry-timer 'retrying)
        (quarn--waiting 'waiting)
        (t 'stopped)))

(defun quarn--set-state (conn state)
  "Set the state of CONN to STATE and show it."
  (setf (quarn--connection-state conn) state)
  (force-mode-line-update t))

(defun quarn--lighter ()
  "Return the mode-line text of `quarn-mode'."
  (let* ((state (quarn--state))
         (session (if quarn--waiting
                      (quarn--wait-session quarn--waiting)
                    (and quarn--connection
                         (quarn--connection-session quarn--connection))))
         (text (cond ((and (eq state 'connected) session)
                      (format " Quarn[%s]" session))
                     ((eq state 'connected) " Quarn")
                     (t (format " Quarn:%s" state)))))
    (propertize text 'help-echo
                (format "Quarn bridge: %s%s" state
                        (if session (format ", session %s" session) "")))))

(defun quarn--iac-directory ()
  "Return the folder in which IDE sessions leave their files."
  (expand-file-name
   (concat ".quarndir4/" (or (user-login-name (user-uid)) "nobody") "/IAC")
   (or (getenv "TMPDIR") "/tmp")))

(defun quarn--session-files ()
  "Return the IDE session files found, as (SESSION . FILE) pairs."
  (let ((dir (quarn--iac-directory)))
    (when (file-directory-p dir)
      (cl-loop for session in (directory-files dir nil "\\`[^.]")
               for file = (expand-file-name "quarn" (expand-file-name session dir))
               when (and (or (null quarn-session) (equal session quarn-session))
                         (file-exists-p file))
               collect (cons session file)))))

(defun quarn--find-session (conn)
  "Return the name of the session that the bridge of CONN joined, or nil.
It is `quarn-session' when set, else the one session folder where
a bridge left its file since CONN started."
  (or (and quarn-session (not (string-empty-p quarn-session)) quarn-session)
      (let ((found
             (cl-loop for (session . file) in (quarn--session-files)
                      for mine = (expand-file-name "ExternalEditor"
                                                   (file-name-directory file))
                      when (and (file-exists-p mine)
                                (>= (float-time (file-attribute-modification-time
                                                 (file-attributes mine)))
                                    (- (quarn--connection-started conn) 2)))
                      collect session)))
        (and (= (length found) 1) (car found)))))

(defun quarn--start ()
  "Start a bridge process unless one is running; return its connection."
  (if (quarn--live-p)
      quarn--connection
    (let ((program (executable-find quarn-program)))
      (unless program
        (user-error "Quarn: cannot find the bridge program `%s'; set `quarn-program'"
                    quarn-program))
      (let* ((process-connection-type nil)
             (conn (quarn--connection-make))
             (proc (make-process
                    :name "quarn"
                    :command (cons program (cdr (quarn--command)))
                    :connection-type 'pipe
                    :coding 'no-conversion
                    :noquery t
                    :stderr (get-buffer-create "*quarn-log*")
                    :filter #'quarn--filter
                    :sentinel #'quarn--sentinel)))
        (setf (quarn--connection-process conn) proc)
        (process-put proc 'quarn-connection conn)
        (setq quarn--connection conn)
        (force-mode-line-update t)
        conn))))

(defun quarn--stop (&optional conn)
  "Ask the bridge of CONN, the current one by default, to quit.
Sends \"q\" and closes the bridge's input, and returns at once;
the sentinel reports the end.  A bridge still running after
`quarn-stop-timeout' seconds is ended by a signal."
  (let* ((conn (or conn quarn--connection))
         (proc (and conn (quarn--connection-process conn))))
    (when (eq conn quarn--connection)
      (setq quarn--connection nil))
    (when (and proc (process-live-p proc)
               (not (quarn--connection-stopping conn)))
      (setq quarn--ending conn)
      (setf (quarn--connection-stopping conn) t)
      (quarn--log-event "-->" "q")
      (ignore-errors (process-send-string proc "q\n"))
      (ignore-errors (process-send-eof proc))
      (setf (quarn--connection-kill-timer conn)
            (run-at-time quarn-stop-timeout nil #'quarn--kill proc)))))

(defun quarn--kill (proc)
  "End the bridge PROC, which did not quit in time."
  (when (process-live-p proc)
    (delete-process proc)))

(defun quarn--stop-at-exit ()
  "Ask the bridge to quit as Emacs ends.
Emacs hangs up on the bridge as it ends, which stops the bridge
before it could tell the IDE that the editor leaves; so Emacs gives
it `quarn-exit-wait' seconds at most to do that, usually a few
milliseconds."
  (let* ((conn quarn--connection)
         (proc (quarn--process)))
    (when proc
      (setf (quarn--connection-stopping conn) t)
      (ignore-errors (process-send-string proc "q\n"))
      (ignore-errors (process-send-eof proc))
      (let ((deadline (+ (float-time) quarn-exit-wait)))
        (while (and (process-live-p proc)
                    (not (eq (quarn--connection-state conn) 'disconnected))
                    (< (float-time) deadline))
          (accept-process-output proc 0.01))))))

(defun quarn--cancel-retry ()
  "Cancel a planned automatic reconnection."
  (when quarn--retry-timer
    (cancel-timer quarn--retry-timer)
    (setq quarn--retry-timer nil)))

(defun quarn--plan-retry ()
  "Plan the next automatic reconnection; return nil when none is left."
  (when (and (integerp quarn-auto-reconnect)
             (< quarn--retry-count quarn-auto-reconnect))
    (let ((delay (min 60 (* 2 (expt 2 quarn--retry-count)))))
      (setq quarn--retry-count (1+ quarn--retry-count))
      (quarn--cancel-retry)
      (setq quarn--retry-timer (run-at-time delay nil #'quarn--retry))
      (force-mode-line-update t)
      delay)))

(defun quarn--retry ()
  "Try to connect again, as planned by `quarn--plan-retry'."
  (setq quarn--retry-timer nil)
  (quarn--connect-or-off))

(defun quarn--connect-or-off ()
  "Connect while the mode is on; when that fails, say why and end the mode."
  (when (bound-and-true-p quarn-mode)
    (condition-case err
        (quarn--connect)
      (error (message "%s" (error-message-string err))
             (quarn-mode -1)))))

(defun quarn--connect ()
  "Start a bridge when an IDE session can be found; return non-nil then.
A bridge still quitting is let end first, since the IDE accepts one
editor at a time.  Without a session file no bridge could connect:
rather than wait for its time limit, say so at once, and plan a
retry when asked to (`quarn-auto-reconnect')."
  (cond ((and quarn--ending
              (process-live-p (quarn--connection-process quarn--ending)))
         (setf (quarn--connection-restart quarn--ending) t)
         (force-mode-line-update t)
         t)
        ((or (not quarn-check-session-files) (quarn--session-files))
         (quarn--start)
         t)
        (t
         (let ((delay (quarn--plan-retry))
               (what (if quarn-session (format "session %s" quarn-session) "session")))
           (unless delay
             (user-error "Quarn: no IDE %s found; start the IDE or the stand-in (ide/quarn-ide) first"
                         what))
           (message "Quarn: no IDE %s found; trying again in %d s" what delay)
           nil))))

(defun quarn--end-reason (conn failed)
  "Return why the bridge of CONN ended, as text to append to a message.
FAILED non-nil means it ended with an error status."
  (let ((last-error (quarn--connection-last-error conn)))
    (cond ((quarn--connection-stopping conn) "")
          ((and last-error
                (memq (quarn--connection-state conn) '(starting connecting failed)))
           (format ": %s" last-error))
          ((eq (quarn--connection-state conn) 'disconnected)
           ": the IDE session ended")
          ((eq (quarn--connection-state conn) 'connected)
           (concat ": the connection to the IDE was lost"
                   (if failed "; see buffer *quarn-log*" "")))
          (failed "; see buffer *quarn-log*")
          (t ""))))

(defun quarn--sentinel (proc event)
  "Report the end of the bridge PROC, as told by EVENT."
  (unless (process-live-p proc)
    (let* ((conn (process-get proc 'quarn-connection))
           (why (string-trim (or event "")))
           (status (process-status proc))
           (code (process-exit-status proc))
           (current (eq conn quarn--connection)))
      (ignore current)
      (when (quarn--connection-kill-timer conn)
        (cancel-timer (quarn--connection-kill-timer conn)))
      ;; Nothing more will answer: requests stop waiting.
      (dolist (request (quarn--connection-requests conn))
        (setf (quarn--request-answered request) t))
      (setf (quarn--connection-requests conn) nil)
      (quarn--log-event "---" (format "the bridge ended: %s" why))
      (let ((wait (and current (bound-and-true-p quarn-mode)
                       (quarn--wait-after conn))))
        (setq quarn--wait-started nil)
        (when wait
          (setq quarn--connection nil)
          (quarn--wait-for (and (stringp wait) wait)))
        (cond
         ((quarn--connection-refused conn)
          (message "Quarn: another Emacs is connected to session %s; quarn-mode is off"
                   (quarn--connection-refused conn)))
         (t
          (message "%s"
                   (concat "Quarn: the bridge ended"
                           (cond ((eq status 'signal) (format " (%s)" why))
                                 ((/= code 0) (format " with status %d" code))
                                 (t ""))
                           (quarn--end-reason conn (/= code 0))
                           (if (and wait quarn--waiting)
                               (concat "; " (quarn--wait-text))
                             "")))))
        (cond
         ((eq conn quarn--ending)
          (setq quarn--ending nil)
          (when (quarn--connection-restart conn)
            (quarn--connect-or-off)))
         (wait)
         (current
          (setq quarn--connection nil)
          (when (bound-and-true-p quarn-mode)
            (let ((delay (and (not (quarn--connection-refused conn))
                              (quarn--plan-retry))))
              (if delay
                  (message "Quarn: the IDE session went away; trying again in %d s" delay)
                (quarn-mode -1)))))))
      (force-mode-line-update t))))

;;;; Waiting for the IDE

(defun quarn--session-stamps (session)
  "Return the session files of SESSION (nil: of any session) with stamps.
A list of (FILE . STAMP) for the files that hold a port; STAMP
changes when the file is written anew."
  (let ((dir (quarn--iac-directory)))
    (when (file-directory-p dir)
      (cl-loop for name in (if session
                               (list session)
                             (directory-files dir nil "\\`[^.]"))
               for file = (expand-file-name "quarn" (expand-file-name name dir))
               for attributes = (file-attributes file)
               when (and attributes
                         (not (eq (file-attribute-type attributes) t))
                         (> (file-attribute-size attributes) 0)
                         (quarn--holds-port-p file))
               collect (cons file
                             (list (file-attribute-modification-time attributes)
                                   (file-attribute-inode-number attributes)
                                   (file-attribute-size attributes)))))))

(defun quarn--holds-port-p (file)
  "Return non-nil when a port number begins FILE, as in a session file."
  (with-temp-buffer
    (ignore-errors (insert-file-contents file nil 0 64))
    (looking-at-p "[ \t\n]*[0-9]+")))

(defun quarn--wait-top ()
  "Return the top folder of the IDE session files of this user."
  (directory-file-name
   (file-name-directory
    (directory-file-name (file-name-directory (quarn--iac-directory))))))

(defun quarn--wait-folders (session)
  "Return the folders to watch for a session file of SESSION to appear.
First the folder that holds the top folder of the session files, or
its nearest existing parent, which stays watched while the mode
waits; then each folder down to the sessions' folder and the folder
of SESSION (nil: of every session) inside it, as far as they are
there.  An IDE makes and removes these as it starts and ends."
  (let* ((iac (quarn--iac-directory))
         (user (directory-file-name (file-name-directory iac)))
         (top (quarn--wait-top))
         (anchor (directory-file-name (file-name-directory top))))
    (while (and (not (file-directory-p anchor))
                (not (equal anchor (directory-file-name (file-name-directory anchor)))))
      (setq anchor (directory-file-name (file-name-directory anchor))))
    (append (list anchor)
            (cl-remove-if-not #'file-directory-p (list top user iac))
            (and (file-directory-p iac)
                 (cl-loop for name in (if session
                                          (list session)
                                        (directory-files iac nil "\\`[^.]"))
                          for folder = (expand-file-name name iac)
                          when (file-directory-p folder)
                          collect folder)))))

(defun quarn--wait-for (session)
  "Make the mode wait for the IDE session SESSION (nil: any) to come back.
Return the new `quarn--wait'."
  (quarn--stop-waiting)
  (let ((wait (quarn--wait-make :session session
                                :seen (quarn--session-stamps session))))
    (setq quarn--waiting wait)
    (quarn--wait-watch wait)
    (force-mode-line-update t)
    wait))

(defun quarn--stop-waiting ()
  "End the mode's wait for the IDE, if it waits."
  (let ((wait quarn--waiting))
    (when wait
      (setq quarn--waiting nil)
      (dolist (watch (quarn--wait-watches wait))
        (ignore-errors (file-notify-rm-watch (cdr watch))))
      (when (quarn--wait-timer wait)
        (cancel-timer (quarn--wait-timer wait)))
      (force-mode-line-update t))))

(defvar quarn--wait-busy nil
  "Non-nil while the watches of the wait change.
Removing a watch calls its function at once, which must not change
them again then.")

(defun quarn--wait-watch (wait)
  "Watch the folders where the session of WAIT may appear.
Without file notifications, look every second instead."
  (let ((quarn--wait-busy t))
    (quarn--wait-update-watches wait))
  ;; What changed before the watches were in place is seen now.
  (quarn--wait-check wait))

(defun quarn--wait-update-watches (wait)
  "Watch the folders where the session of WAIT may appear, and no others.
New watches come before old ones go: Emacs closes its channel of
notifications when no watch is left, and one opened anew may give
a new watch the name of an old one, whose late events then stop it.
A folder that goes away meanwhile makes the folders counted again,
a few times at most; when a folder cannot be watched although it
is there, look every second instead."
  (let ((tries 5)
        (again t))
    (while (and again (> tries 0) (not (quarn--wait-timer wait)))
      (setq again nil
            tries (1- tries))
      (let* ((wanted (quarn--wait-folders (quarn--wait-session wait)))
             (watches (quarn--wait-watches wait))
             (live (cl-remove-if-not (lambda (watch) (file-notify-valid-p (cdr watch)))
                                     watches)))
        (dolist (folder wanted)
          (unless (or again (quarn--wait-timer wait) (assoc folder live))
            (condition-case nil
                (push (cons folder (file-notify-add-watch folder '(change)
                                                          #'quarn--wait-event))
                      live)
              (file-notify-error
               (if (not (file-directory-p folder))
                   (setq again t)
                 (setf (quarn--wait-timer wait)
                       (run-at-time 1 1 #'quarn--wait-event nil)))))))
        (let ((kept (cl-remove-if-not (lambda (watch) (member (car watch) wanted)) live)))
          (setf (quarn--wait-watches wait) kept)
          (dolist (watch watches)
            (unless (memq watch kept)
              (ignore-errors (file-notify-rm-watch (cdr watch))))))))
    (when (quarn--wait-timer wait)
      (dolist (watch (quarn--wait-watches wait))
        (ignore-errors (file-notify-rm-watch (cdr watch))))
      (setf (quarn--wait-watches wait) nil))))

(defun quarn--wait-event (event)
  "Look again whether the session waited for is back, after EVENT.
Changes in the watched folder that holds the session files' top
folder matter only when they are about that folder."
  (let ((wait quarn--waiting)
        (file (nth 2 event))
        (top (quarn--wait-top)))
    (when (and wait (not quarn--wait-busy)
               (or (not (stringp file))
                   (equal file top)
                   (string-prefix-p (file-name-as-directory top) file)))
      (condition-case err
          (unless (quarn--wait-check wait)
            (quarn--wait-watch wait))
        (error (message "Quarn: %s" (error-message-string err)))))))

(defun quarn--wait-check (wait)
  "Connect when a new session file of WAIT is there; return non-nil then."
  (let ((new (cl-find-if (lambda (stamp)
                           (not (member stamp (quarn--wait-seen wait))))
                         (quarn--session-stamps (quarn--wait-session wait)))))
    (when (and new (eq wait quarn--waiting))
      (let ((session (file-name-nondirectory
                      (directory-file-name (file-name-directory (car new))))))
        (quarn--stop-waiting)
        (setq quarn--wait-started (or (quarn--wait-session wait) t))
        (message "Quarn: the IDE session %s is back; connecting..." session)
        ;; The bridge joins the session that came back, not any other.
        (let ((quarn-session session))
          (quarn--connect-or-off))
        t))))

(defun quarn--wait-text ()
  "Return the text shown while the mode waits for the IDE."
  (let ((session (and quarn--waiting (quarn--wait-session quarn--waiting))))
    (format "waiting for the IDE%s to come back (%s connects now)"
            (if session (format " session %s" session) "")
            (substitute-command-keys "\\[quarn-reconnect]"))))

(defun quarn--wait-after (conn)
  "Return the session to wait for after the bridge of CONN ended, or nil.
The mode waits when `quarn-auto-reconnect' is t and CONN had
reached the IDE, or was started by the end of a wait.  The value
is the session id, or t when any session will do."
  (and (eq quarn-auto-reconnect t)
       (not (quarn--connection-refused conn))
       (or (memq (quarn--connection-state conn) '(connected disconnected))
           quarn--wait-started)
       (or (quarn--connection-session conn)
           (and quarn-session (not (string-empty-p quarn-session)) quarn-session)
           (and (stringp quarn--wait-started) quarn--wait-started)
           t)))

;;;; The events buffer

(defun quarn--log-event (direction line)
  "Add LINE, going in DIRECTION, to the events buffer.
DIRECTION is \"-->\" for lines to the bridge, \"<--\" for lines
from it and \"---\" for what Emacs noted itself."
  (when quarn-log-events
    (with-current-buffer (get-buffer-create "*quarn-events*")
      ;; Like a shell buffer: a window whose point is at the end follows
      ;; the new lines, the others stay where they are.
      (let ((inhibit-read-only t)
            (at-end (= (point) (point-max)))
            (following (cl-remove-if-not
                        (lambda (window) (= (window-point window) (point-max)))
                        (get-buffer-window-list nil nil t))))
        (save-excursion
          (goto-char (point-max))
          (insert (format-time-string "%H:%M:%S.%3N ") direction " " line "\n")
          (when (> (buffer-size) quarn-events-buffer-size)
            (goto-char (- (point-max) quarn-events-buffer-size))
            (forward-line 1)
            (delete-region (point-min) (point))))
        (when at-end
          (goto-char (point-max)))
        (dolist (window following)
          (set-window-point window (point-max)))))))

;;;; Sending

(defun quarn--encode (text)
  "Return TEXT as the bytes sent to the bridge."
  (encode-coding-string text quarn-coding-system t))

(defun quarn--write-line (conn line)
  "Write LINE to the bridge of CONN now and return its number.
The bridge numbers the command lines it reads from 1 in the same
way, and marks the lines that answer each with that number."
  (quarn--log-event "-->" line)
  (condition-case err
      (process-send-string (quarn--connection-process conn)
                           (concat (quarn--encode line) "\n"))
    ;; A bridge that has just ended: its sentinel says why, and the
    ;; rest of its output, read in the same filter call, still counts.
    (error (quarn--log-event "---" (error-message-string err))))
  (cl-incf (quarn--connection-sent conn)))

(defun quarn--send-line (conn line &optional request)
  "Send LINE to the bridge of CONN, or keep it until the bridge is ready.
The bridge is ready once Emacs has switched its separator.
REQUEST, when given, is the `quarn--request' that LINE asks; it
learns the line's number when the line goes out."
  (if (quarn--connection-ready conn)
      (let ((number (quarn--write-line conn line)))
        (when request
          (setf (quarn--request-number request) number)))
    (setf (quarn--connection-queue conn)
          (append (quarn--connection-queue conn) (list (cons line request))))))

(defun quarn--switch-separator (conn)
  "Switch the bridge of CONN to tab-separated fields and send queued lines.
The bridge drops trailing tabs from its input lines, so the tab is
followed by a bar; only the tab, the first character of the
field, becomes the separator.  It is sent once: a second one
would switch the bridge's separator again."
  (unless (quarn--connection-ready conn)
    (quarn--write-line conn (concat "|" quarn--separator "|"))
    (setf (quarn--connection-separator conn) quarn--separator
          (quarn--connection-ready conn) t)
    (let ((queue (quarn--connection-queue conn)))
      (setf (quarn--connection-queue conn) nil)
      (dolist (entry queue)
        (quarn--send-line conn (car entry) (cdr entry))))))

(defun quarn--clean-selection (text)
  "Return TEXT as one field: line ends and tabs become spaces."
  (string-trim (replace-regexp-in-string "[\t\n\r]+" " " text)))

(defun quarn--command-line (letter file line &optional selection)
  "Return the command line of LETTER for FILE at LINE with SELECTION.
LINE is a line number or a place (LINE . COLUMN), which goes out as
LINE:COLUMN for the IDE to ask the bridge for.  FILE nil gives the
letter alone.  The selection is cut so that the line stays within
`quarn--max-line-bytes'."
  (if (null file)
      (string letter)
    (when (string-match-p "[\t\n\r]" file)
      (user-error "Quarn: the file name %S cannot be sent to the bridge" file))
    (let* ((head (concat (string letter) file quarn--separator
                         (if (consp line)
                             (format "%d:%d" (car line) (cdr line))
                           (number-to-string line))))
           (room (- quarn--max-line-bytes
                    (string-bytes (quarn--encode head))
                    (string-bytes quarn--separator)))
           (selection (and selection (quarn--clean-selection selection))))
      (when (< room 0)
        (user-error "Quarn: the file name is too long for the bridge"))
      (if (or (null selection) (string-empty-p selection))
          head
        (when (> (length selection) room)
          (setq selection (substring selection 0 room)))
        (while (> (string-bytes (quarn--encode selection)) room)
          (setq selection (substring selection 0 -1)))
        (concat head quarn--separator selection)))))

(defconst quarn--qualifier-regexp
  "[[:alpha:]_][[:alnum:]_]*\\(?:<[^<>\n]*>\\)?::"
  "Regexp matching one qualifier written before a C++ name.")

(defun quarn--name-at-point ()
  "Return the name at point with the qualifiers written before it, or nil.
On `Corruption' in `Status::Corruption(' it is \"Status::Corruption\";
member access is not a qualifier, so `a->b' gives \"b\"."
  (let ((bounds (bounds-of-thing-at-point 'symbol)))
    (when bounds
      (let ((start (car bounds)))
        (save-excursion
          (goto-char start)
          (unless (string-match-p ":" (buffer-substring start (cdr bounds)))
            (while (looking-back quarn--qualifier-regexp (line-beginning-position) t)
              (goto-char (match-beginning 0))
              (setq start (point)))))
        (buffer-substring-no-properties start (cdr bounds))))))

(defun quarn--selection ()
  "Return the active region's text, else the name at point, or nil."
  (if (use-region-p)
      (buffer-substring-no-properties (region-beginning) (region-end))
    (quarn--name-at-point)))

(defun quarn--current-line ()
  "Return the line of the region's start, or of point, in the whole buffer."
  (let ((pos (if (use-region-p) (region-beginning) (point))))
    (save-restriction
      (widen)
      (line-number-at-pos pos))))

(defun quarn--name-start ()
  "Return the start of the name that the selection ends with, or nil.
That is the start of the symbol at point, or of the last symbol in
the region; for `Status::Corruption', the start of `Corruption'."
  (if (use-region-p)
      (save-excursion
        (let ((start (region-beginning)))
          (goto-char (region-end))
          (skip-syntax-backward "^w_" start)
          (let ((end (point)))
            (skip-syntax-backward "w_" start)
            (and (< (point) end) (point)))))
    (car (bounds-of-thing-at-point 'symbol))))

(defun quarn--current-place ()
  "Return (LINE . COLUMN) of the selection's name, or the current line.
Both count from 1, the column in characters from the line's start.
Without a name at point or in the region, it is the line alone, as
`quarn--current-line' gives it."
  (let ((start (quarn--name-start)))
    (if (null start)
        (quarn--current-line)
      (save-restriction
        (widen)
        (save-excursion
          (goto-char start)
          (cons (line-number-at-pos start)
                (1+ (- start (line-beginning-position)))))))))

(defun quarn--file ()
  "Return the file name to send for the current buffer, or nil."
  (when buffer-file-name
    (when (file-remote-p buffer-file-name)
      (user-error "Quarn: the IDE cannot reach remote files"))
    buffer-file-name))

(defun quarn--connection-or-error ()
  "Return the connection, or signal that the bridge is not running."
  (unless (quarn--live-p)
    (when quarn--waiting
      (user-error "Quarn: %s" (quarn--wait-text)))
    (user-error "Quarn: the bridge is not running; turn on `quarn-mode'"))
  quarn--connection)

(defun quarn--send-request (letter file line selection &optional xref listing)
  "Send LETTER for FILE at LINE with SELECTION and remember what was asked.
LINE is a line number or a place (LINE . COLUMN).  XREF non-nil
means xref waits for the answer; LISTING is the listing buffer that
asks again.  Return the `quarn--request', or nil for a command
whose answer is not a place."
  (let* ((conn (quarn--connection-or-error))
         (text (quarn--command-line letter file line selection))
         (request
          (when (memq letter quarn--place-letters)
            (quarn--request-make
             :letter letter
             :identifier (and selection (quarn--clean-selection selection))
             :file file :line (if (consp line) (car line) line)
             :window (selected-window)
             :buffer (window-buffer (selected-window))
             :origin (and (not listing) (point-marker))
             :xref xref :listing listing))))
    (when request
      (setf (quarn--connection-requests conn)
            (append (quarn--connection-requests conn) (list request))))
    (quarn--send-line conn text request)
    request))

(defun quarn--send-command (letter &optional kind selection)
  "Send the command LETTER for the current buffer.
KIND says what the command needs: `symbol' a file and a selection,
`file-or-symbol' a file and, when there is one, a selection (the
IDE takes the file alone to mean the file), `file' a file, `any'
nothing.  SELECTION, when given, replaces the region or the name at
point.  Return the request made, if any."
  (quarn--connection-or-error)
  (let ((file (quarn--file))
        (kind (or kind 'symbol)))
    (when (and (null file) (not (eq kind 'any)))
      (user-error "Quarn: this buffer is not visiting a file"))
    (let ((selection (and file (or selection (quarn--selection)))))
      (when (and (eq kind 'symbol)
                 (or (null selection)
                     (string-empty-p (quarn--clean-selection selection))))
        (user-error "Quarn: no name at point and no region"))
      (quarn--send-request letter file
                           (and file (if (memq kind '(symbol file-or-symbol))
                                         (quarn--current-place)
                                       (quarn--current-line)))
                           (and (memq kind '(symbol file-or-symbol)) selection)))))

;;;; Commands

;; Each of these commands sends one request letter for the current
;; buffer; KIND says what it needs (see `quarn--send-command').
(eval-and-compile
  (defconst quarn--command-needs
    '((symbol . "It needs a buffer visiting a file, and a name at point or an
active region: the region's text, or else the name at point with the
qualifiers written before it, is what the IDE looks up.")
      (file-or-symbol . "It needs a buffer visiting a file; the name at point or the active
region, when there is one, is what the IDE looks up.")
      (file . "It needs a buffer visiting a file; point may be anywhere.")
      (any . "It needs nothing at point."))
    "What a command of each kind needs, as its documentation says it."))

(defmacro quarn--define-commands (&rest table)
  "Define one command for each row (NAME LETTER KIND DOC) of TABLE.
NAME sends the request LETTER with KIND (see `quarn--send-command');
DOC is its documentation, to which what KIND needs is added.  The
rows also become `quarn--letter-commands', from which
`quarn-command-map' binds each command to its letter."
  (declare (indent 0))
  `(progn
     ,@(mapcar (lambda (row)
                 (pcase-let ((`(,name ,letter ,kind ,doc) row))
                   `(defun ,name ()
                      ,(concat doc "\n\n" (cdr (assq kind quarn--command-needs)))
                      (interactive)
                      (quarn--send-command ,letter ',kind))))
               table)
     (defconst quarn--letter-commands
       ',(mapcar (lambda (row) (cons (nth 1 row) (nth 0 row))) table)
       "The commands that send a letter to the bridge, as (LETTER . COMMAND).")))

(quarn--define-commands
  (quarn-edit-symbol ?g symbol
   "Go to the definition of the name at point, as the IDE finds it.
When the IDE finds several, they come as a listing to choose from.")
  (quarn-edit-partner ?e file-or-symbol
   "Go between the declaration and the definition of the name at point.
With no name at point and no region, go from this file to its
header, or from a header to its source file.")
  (quarn-edit-base-class ?s symbol
   "Go to the base class of the class at point.
Point may also be on a member of the class.  Point lands on the
base class's name in its class head.")
  (quarn-edit-overridden ?m symbol
   "Go to the function that the member function at point overrides.")
  (quarn-browse-class ?w symbol
   "Go to the class at point, or to the class of the member at point.")
  (quarn-class-hierarchy ?t symbol
   "List the classes of the inheritance tree of the class at point.
The listing opens beside the selected window (see `quarn-listing-mode').")
  (quarn-class-relatives ?T symbol
   "List the classes related to the class at point.
These are its base classes and the classes derived from it, and
the classes that it uses or that use it, as the IDE finds them.
The listing opens beside the selected window (see `quarn-listing-mode').")
  (quarn-refers-to ?x symbol
   "List what the function or class at point uses.
The IDE lists the names used in its body.  The listing opens
beside the selected window (see `quarn-listing-mode').")
  (quarn-referred-by ?X symbol
   "List the places that use the name at point.
The listing opens beside the selected window (see `quarn-listing-mode').")
  (quarn-refers-to-component ?c symbol
   "List the files included by the file of the name at point.
The file is the one where the IDE finds the name.  The listing
opens beside the selected window (see `quarn-listing-mode').")
  (quarn-referred-by-component ?C symbol
   "List the places that include the file of the name at point.
The file is the one where the IDE finds the name.  The listing
opens beside the selected window (see `quarn-listing-mode').")
  (quarn-retrieve-file ?r file
   "Make the IDE read the current file again.
The IDE says when it has done so.")
  (quarn-retrieve-project ?p file
   "Make the IDE read the project of the current file again.
The IDE says when it has done so.")
  (quarn-retrieve-marked-projects ?R any
   "Make the IDE read again the projects selected in the IDE.
These are the projects marked in the IDE's own list of projects.
The IDE says when it has done so.")
  (quarn-retrieve-all ?P any
   "Make the IDE read all its projects again.
The IDE says when it has done so.")
  (quarn-file-changed ?u file
   "Tell the IDE that the current file changed.
Saving a file tells it too (see `quarn-notify-on-save')."))

(defun quarn-quit ()
  "Turn `quarn-mode' off.
The bridge is asked to quit, or the wait for the IDE ends."
  (interactive)
  (unless quarn--waiting
    (quarn--connection-or-error))
  (quarn-mode -1))

;;;###autoload
(defun quarn-reconnect ()
  "Connect to the IDE session anew.
A running bridge is asked to quit first; the new one starts once
it has ended, since the IDE accepts one editor at a time.  While
the mode waits for the IDE to come back, connect at once.  With
the mode off, turn it on."
  (interactive)
  (quarn--cancel-retry)
  (setq quarn--retry-count 0)
  (cond ((not (bound-and-true-p quarn-mode))
         (quarn-mode 1))
        (quarn--waiting
         (let ((session (quarn--wait-session quarn--waiting)))
           (if (not (quarn--session-stamps session))
               (message "Quarn: no IDE session%s yet; still waiting for it"
                        (if session (format " %s" session) ""))
             (quarn--stop-waiting)
             (setq quarn--wait-started (or session t))
             (let ((quarn-session (or session quarn-session)))
               (quarn--connect-or-off))
             (message "Quarn: reconnecting..."))))
        ((quarn--live-p)
         (let ((conn quarn--connection))
           (quarn--stop conn)
           (setf (quarn--connection-restart conn) t))
         (message "Quarn: reconnecting..."))
        ((quarn--connect)
         (message "Quarn: reconnecting..."))))

(defun quarn-go-to-answer ()
  "Go to the last answer of the IDE that came after you went on.
An answer that comes after \\[keyboard-quit], after xref stopped
waiting or after you went to another window or buffer is only
announced (see `quarn-late-answer'); this command goes there."
  (interactive)
  (let ((place quarn--late-place))
    (unless (and place (marker-buffer place))
      (user-error "Quarn: no late answer to go to"))
    (quarn--show (cons (marker-buffer place) (marker-position place))
                 (point-marker))))

(defun quarn--after-save ()
  "Tell the IDE that the file just saved has changed."
  (when (and (quarn--live-p) buffer-file-name
             (not (file-remote-p buffer-file-name))
             (if (eq quarn-notify-on-save 'ide)
                 quarn--shown-by-ide
               quarn-notify-on-save))
    (condition-case err
        (quarn-file-changed)
      (error (message "Quarn: %s" (error-message-string err))))))

(defun quarn--note-command ()
  "Mark the waiting requests given up when the command is a cancel."
  (when (and quarn--connection (memq this-command quarn--cancel-commands))
    (dolist (request (quarn--connection-requests quarn--connection))
      (setf (quarn--request-cancelled request) t))))

;;;###autoload (autoload 'quarn-command-map "quarn" nil nil 'keymap)
(defvar quarn-command-map
  (let ((map (make-sparse-keymap)))
    ;; Each command that sends a letter sits under that letter.
    (pcase-dolist (`(,letter . ,command) quarn--letter-commands)
      (define-key map (string letter) command))
    (define-key map "." #'quarn-go-to-answer)
    (define-key map "q" #'quarn-quit)
    (define-key map "Q" #'quarn-reconnect)
    map)
  "Keymap of the Quarn commands, for a prefix of the user's choice.
For example: (global-set-key (kbd \"C-c q\") \\='quarn-command-map).")
(fset 'quarn-command-map quarn-command-map)

;;;; Receiving

(defun quarn--filter (proc chunk)
  "Handle the output CHUNK of the bridge PROC, line by line.
A line cut by the end of CHUNK waits for the rest of it."
  (let* ((conn (process-get proc 'quarn-connection))
         (bytes (if (multibyte-string-p chunk)
                    (quarn--encode chunk)
                  chunk))
         (text (concat (quarn--connection-partial conn) bytes))
         (start 0)
         end)
    (while (setq end (string-match "\n" text start))
      (quarn--dispatch conn (substring text start end))
      (setq start (1+ end)))
    (setf (quarn--connection-partial conn) (substring text start))))

(defun quarn--dispatch (conn bytes)
  "Handle the line BYTES of the bridge of CONN, reporting any failure."
  (let ((line (decode-coding-string (string-remove-suffix "\r" bytes)
                                    quarn-coding-system t)))
    (quarn--log-event "<--" line)
    (condition-case err
        (quarn--handle-line conn line)
      (error
       (message "Quarn: cannot carry out %S: %s"
                line (error-message-string err))))))

(defun quarn--handle-line (conn line)
  "Carry out the command LINE of the bridge of CONN."
  (unless (string-empty-p line)
    (let ((fields (substring line 1)))
      (pcase (aref line 0)
        (?| (quarn--switch-separator conn)
            (quarn--set-state conn 'connecting))
        (?\[ (quarn--open-mark conn fields))
        (?\] (quarn--close-mark conn fields))
        (?S (setf (quarn--connection-marked conn) t)
            (quarn--show-message conn fields))
        (?E (setf (quarn--connection-marked conn) t)
            (quarn--show-error conn fields))
        ;; Once the bridge speaks for itself in S and E lines, A and a
        ;; lines are only ever the IDE's texts.
        (?A (if (quarn--connection-marked conn)
                (quarn--say fields)
              (quarn--show-message conn fields)))
        (?a (if (quarn--connection-marked conn)
                (quarn--answer-error conn fields)
              (quarn--show-error conn fields)))
        (?o (quarn--handle-visit conn fields 'position))
        (?O (quarn--handle-visit conn fields 'line))
        (?w (quarn--handle-reload conn fields))
        (?p (quarn--handle-text conn fields))
        (_ (message "Quarn: unknown line from the bridge: %S" line))))))

(defun quarn--open-mark (conn fields)
  "Note that the lines of CONN that follow answer the command line FIELDS.
FIELDS is the line's number."
  (setf (quarn--connection-marked conn) t
        (quarn--connection-mark conn) (string-to-number fields)))

(defun quarn--close-mark (conn fields)
  "Note that the command line FIELDS of CONN has been answered in full.
FIELDS is the line's number.  A request of that line that got no
answer gets none: an xref wait for it ends at once."
  (let* ((number (string-to-number fields))
         (request (cl-find number (quarn--connection-requests conn)
                           :key #'quarn--request-number)))
    (setf (quarn--connection-mark conn) nil)
    (when request
      (setf (quarn--request-answered request) t
            (quarn--connection-requests conn)
            (delq request (quarn--connection-requests conn))))))

(defun quarn--say (text)
  "Show TEXT, a message of the IDE's, in the echo area."
  (message "%s" (if (string-match-p "Quarn" text) text (concat "Quarn: " text))))

(defun quarn--answer-error (conn text)
  "Show TEXT, the IDE's refusal of a command of CONN, as its answer."
  (setf (quarn--connection-last-error conn) text)
  (let ((request (quarn--take-request conn)))
    (when request
      (setf (quarn--request-answer request) (cons 'miss text))))
  (message "%s" (propertize (if (string-match-p "Quarn" text)
                                text
                              (concat "Quarn: " text))
                            'face 'error)))

(defun quarn--show-message (conn text)
  "Show the message TEXT of the bridge of CONN."
  (cond ((string= text "Connecting to Quarn... Done")
         (quarn--set-state conn 'connected)
         (setq quarn--retry-count 0)
         (setf (quarn--connection-session conn) (quarn--find-session conn))
         (message "Quarn: connected to %s"
                  (if (quarn--connection-session conn)
                      (format "session %s" (quarn--connection-session conn))
                    "the IDE session")))
        ((string= text "Disconnected from Quarn")
         (quarn--set-state conn 'disconnected)
         (message "%s" text))
        ((string-match-p "Quarn" text) (message "%s" text))
        (t (message "Quarn: %s" text))))

(defconst quarn--refusal-regexp
  "Another editor is registered with session \\(.+\\)"
  "Regexp matching the IDE's refusal of a second editor.")

(defun quarn--show-error (conn text)
  "Show the error TEXT of the bridge of CONN.
An error that is not about the connection is the answer to the
oldest request waiting: it ends an xref wait at once."
  (setf (quarn--connection-last-error conn) text)
  (cond ((string-match quarn--refusal-regexp text)
         (setf (quarn--connection-refused conn) (match-string 1 text))
         (quarn--set-state conn 'refused))
        ((string-prefix-p "Cannot connect to Quarn" text)
         (unless (quarn--connection-refused conn)
           (quarn--set-state conn 'failed)))
        ((not (quarn--connection-marked conn))
         (let ((request (quarn--take-request conn)))
           (when request
             (setf (quarn--request-answer request) (cons 'miss text))))))
  (message "%s" (propertize (if (string-match-p "Quarn" text)
                                text
                              (concat "Quarn: " text))
                            'face 'error)))

(defun quarn--take-request (conn)
  "Return the request of CONN that the line being read answers, or nil.
It is taken off the list and marked answered.  When the bridge
marks its lines, that is the request of the command line being
answered, if it still waits; a line outside every mark is the
IDE's own.  Otherwise it is the oldest request, and requests
older than `quarn-answer-lifetime' are dropped."
  (if (quarn--connection-marked conn)
      (quarn--take-marked-request conn)
    (quarn--take-oldest-request conn)))

(defun quarn--take-marked-request (conn)
  "Return the waiting request of CONN whose line is being answered, or nil."
  (let* ((mark (quarn--connection-mark conn))
         (request (and mark
                       (cl-find-if (lambda (request)
                                     (and (eql (quarn--request-number request) mark)
                                          (not (quarn--request-answered request))))
                                   (quarn--connection-requests conn)))))
    (when request
      (setf (quarn--request-answered request) t
            (quarn--connection-requests conn)
            (delq request (quarn--connection-requests conn))))
    request))

(defun quarn--take-oldest-request (conn)
  "Return the oldest request of CONN, taken off its list, or nil."
  (let ((now (float-time))
        request)
    (while (and (not request) (quarn--connection-requests conn))
      (let ((first (pop (quarn--connection-requests conn))))
        (setf (quarn--request-answered first) t)
        (when (< (- now (quarn--request-time first)) quarn-answer-lifetime)
          (setq request first))))
    request))

(defun quarn--request-fresh-p (request)
  "Return non-nil when the user still waits for REQUEST where it was given.
That is, nobody gave up on it and the window where it was given is
selected and shows the same buffer."
  (and (not (quarn--request-cancelled request))
       (eq (selected-window) (quarn--request-window request))
       (window-live-p (quarn--request-window request))
       (eq (window-buffer (selected-window)) (quarn--request-buffer request))))

(defun quarn--separators (conn)
  "Return the separators to try on the output of CONN, likeliest first.
Lines written before the bridge took the switch still use a space."
  (delete-dups (list (quarn--connection-separator conn) quarn--separator " ")))

(defun quarn--split-numbers (conn fields count)
  "Split FIELDS from CONN into a file name and COUNT trailing numbers.
The numbers are taken from the end, so a file name may hold the
separator.  Return (FILE NUMBER...) or nil."
  (cl-some
   (lambda (sep)
     (let ((re (concat "\\`\\(.+\\)"
                       (apply #'concat
                              (make-list count
                                         (concat (regexp-quote sep)
                                                 "\\([0-9]+\\)")))
                       "\\'")))
       (when (string-match re fields)
         (cons (match-string 1 fields)
               (mapcar (lambda (i) (string-to-number (match-string i fields)))
                       (number-sequence 2 (1+ count)))))))
   (quarn--separators conn)))

(defun quarn--handle-visit (conn fields kind)
  "Visit the file of FIELDS from CONN; KIND is `position' or `line'.
The file is either a listing of places or a place to go to."
  (pcase (quarn--split-numbers conn fields 2)
    (`(,file ,number ,writable)
     (unless (file-exists-p file)
       (quarn--take-request conn)
       (error "No such file: %s" file))
     (let* ((request (quarn--take-request conn))
            (listing (quarn--read-listing file)))
       (if listing
           (quarn--handle-listing request listing)
         (quarn--handle-place request file kind number (/= writable 0)))))
    (_ (error "Malformed visit line"))))

(defun quarn--handle-place (request file kind number writable)
  "Carry out the IDE's wish to show NUMBER of FILE, the answer to REQUEST.
KIND and WRITABLE are as for `quarn--locate'.  REQUEST nil means
the IDE shows the file of its own accord."
  (let ((place (quarn--locate
                file kind number writable
                ;; Where the IDE's answer names the thing asked about.
                (quarn--landing-name request))))
    (cond ((null request)
           (quarn--show place nil))
          ((and (quarn--request-xref request)
                (not (quarn--request-cancelled request)))
           (setf (quarn--request-answer request) (cons 'place place)))
          ((and (not (quarn--request-xref request))
                (quarn--request-fresh-p request))
           (quarn--show place (quarn--request-origin request)))
          (t (quarn--late-answer place request)))))

(defun quarn--place-text (place)
  "Return PLACE, a (BUFFER . POSITION) pair, as file:line."
  (with-current-buffer (car place)
    (format "%s:%d"
            (file-name-nondirectory (or buffer-file-name (buffer-name)))
            (save-restriction (widen) (line-number-at-pos (cdr place))))))

(defun quarn--late-answer (place _request)
  "Announce PLACE, the answer to a request that came after the user went on."
  (let ((marker (with-current-buffer (car place)
                  (save-restriction
                    (widen)
                    (copy-marker (cdr place))))))
    (setq quarn--late-place marker)
    (when (eq quarn-late-answer 'display)
      (let ((window (display-buffer (car place)
                                    '(nil (inhibit-same-window . t)))))
        (when window (set-window-point window marker))))
    ;; Not "NAME is at": the answer to a base class or a partner is
    ;; not the name asked about.
    (message "Quarn: the answer is at %s — %s goes there"
             (quarn--place-text place)
             (substitute-command-keys "\\[quarn-go-to-answer]"))))

(defun quarn--locate (file kind number writable &optional identifier)
  "Visit FILE and return (BUFFER . POSITION) of NUMBER.
KIND `position' counts characters from 0, `line' counts lines
from 1.  WRITABLE nil makes the buffer read-only.  With IDENTIFIER,
a line's position is that of the name when it is near the line
\(see `quarn-landing-lines')."
  (let ((buffer (find-file-noselect file t)))
    (with-current-buffer buffer
      (quarn--refresh)
      (quarn--apply-writable writable)
      (setq quarn--shown-by-ide t)
      (save-restriction
        (widen)
        (cons buffer
              (if (eq kind 'line)
                  (quarn--landing (max 1 number) identifier)
                (min (point-max) (+ (point-min) number))))))))

(defun quarn--class-name-on-line ()
  "Return the start of the class name in a class head on this line, or nil.
On `class LEVELDB_EXPORT DB : public Base {' it is the start of `DB':
the last name between the keyword and the base list or the body,
leaving out `final', attributes and macro arguments."
  (save-excursion
    (let ((eol (line-end-position))
          last)
      (beginning-of-line)
      (when (re-search-forward "\\_<\\(?:class\\|struct\\|union\\)\\_>" eol t)
        (catch 'done
          (while (progn (skip-chars-forward " \t" eol) (< (point) eol))
            (cond ((looking-at "::") (goto-char (match-end 0)))
                  ((looking-at "[{;:]") (throw 'done nil))
                  ((looking-at "[[(]")
                   (condition-case nil (forward-sexp) (error (throw 'done nil))))
                  ((looking-at "[[:alpha:]_][[:alnum:]_]*")
                   (unless (equal (match-string 0) "final")
                     (setq last (point)))
                   (goto-char (match-end 0)))
                  (t (forward-char 1)))))
        last))))

(defun quarn--landing-on-class-head (line)
  "Return the name of the class head on LINE or nearest to it, or nil.
Only lines within `quarn-landing-lines' of LINE count; before and
after at the same distance, the one before wins."
  (save-excursion
    (cl-loop for distance from 0 to quarn-landing-lines
             thereis (cl-some (lambda (wanted)
                                (goto-char (point-min))
                                (and (>= wanted 1)
                                     (= (forward-line (1- wanted)) 0)
                                     (not (eobp))
                                     (quarn--class-name-on-line)))
                              (list (- line distance) (+ line distance))))))

(defun quarn--landing-name (request)
  "Return what a jump that answers REQUEST lands on, or nil.
The name asked about for a definition, a partner, an overridden
method or a class; `class-head' for a base class, whose name is
the one that the head at the IDE's line defines."
  (when request
    (pcase (quarn--request-letter request)
      ((or ?g ?e ?m ?w) (quarn--request-identifier request))
      (?s 'class-head))))

(defun quarn--landing (line identifier)
  "Return where to land for LINE of the current buffer.
The start of IDENTIFIER's last part when it is on LINE or within
`quarn-landing-lines' of it, the nearest occurrence first; else
the start of LINE.  IDENTIFIER `class-head' stands for the name of
the class whose head is nearest (see `quarn--class-name-on-line')."
  (save-excursion
    (goto-char (point-min))
    (forward-line (1- line))
    (let ((target (point))
          (name (and (stringp identifier)
                     (car (last (split-string identifier "::\\|->\\|\\." t))))))
      (or (and (eq identifier 'class-head)
               (quarn--landing-on-class-head line))
          (and name
               (string-match-p "\\`[[:alpha:]_~][[:alnum:]_]*\\'" name)
               (let* ((re (concat "\\_<" (regexp-quote name) "\\_>"))
                      (from (save-excursion (forward-line (- quarn-landing-lines))
                                            (point)))
                      (to (save-excursion (forward-line (1+ quarn-landing-lines))
                                          (point)))
                      best)
                 (goto-char from)
                 (while (re-search-forward re to t)
                   (let ((pos (match-beginning 0)))
                     (when (or (null best)
                               (< (abs (- (line-number-at-pos pos) line))
                                  (abs (- (line-number-at-pos best) line))))
                       (setq best pos))))
                 best))
          target))))

(defun quarn--refresh ()
  "Reload the current buffer from its file when it changed on disk.
A buffer with unsaved changes is kept as it is.  Return non-nil
when the buffer was reloaded."
  (unless (verify-visited-file-modtime (current-buffer))
    (if (buffer-modified-p)
        (progn
          (message "Quarn: %s changed on disk; keeping your unsaved changes"
                   buffer-file-name)
          nil)
      (revert-buffer t t t)
      t)))

(defun quarn--apply-writable (writable)
  "Make the current buffer read-only when WRITABLE is nil.
A buffer that the IDE made read-only becomes writable again when
the IDE says so."
  (cond ((not writable)
         (unless buffer-read-only
           (setq quarn--made-read-only t)
           (read-only-mode 1)))
        (quarn--made-read-only
         (setq quarn--made-read-only nil)
         (read-only-mode -1))))

(defun quarn--show (place origin)
  "Show PLACE, a (BUFFER . POSITION) pair, in the selected window.
ORIGIN, a marker, goes on the xref marker stack first, so that
\\[xref-pop-marker-stack] comes back."
  (let ((buffer (car place))
        (pos (cdr place)))
    (when (and origin (marker-buffer origin))
      (xref-push-marker-stack origin))
    (pop-to-buffer-same-window buffer)
    (when (or (< pos (point-min)) (> pos (point-max)))
      (widen))
    (goto-char pos)
    ;; As after a jump by xref: the line in the middle, briefly lit.
    (run-hooks 'xref-after-jump-hook)))

(defun quarn--handle-reload (conn fields)
  "Reload the file of FIELDS from CONN unless its buffer is modified."
  (pcase (quarn--split-numbers conn fields 1)
    (`(,file ,writable)
     (let ((buffer (find-buffer-visiting file)))
       (when buffer
         (with-current-buffer buffer
           ;; After a save from this Emacs the buffer already holds
           ;; what is on disk, and nothing needs reloading.
           (when (quarn--refresh)
             (message "Quarn: reloaded %s" file))
           (unless (buffer-modified-p)
             (quarn--apply-writable (/= writable 0)))))))
    (_ (error "Malformed reload line"))))

(defun quarn--split-text (conn fields)
  "Split FIELDS from CONN into a file name and a text.
The text follows the first separator after which the part before
names an existing file, else the first separator."
  (let (first)
    (or (cl-some
         (lambda (sep)
           (let ((start 0) found)
             (while (and (not found)
                         (setq start (string-match (regexp-quote sep) fields start)))
               (let ((file (substring fields 0 start)))
                 (unless first
                   (setq first (cons file (substring fields (1+ start)))))
                 (when (and (not (string-empty-p file)) (file-exists-p file)
                            (not (file-directory-p file)))
                   (setq found (cons file (substring fields (1+ start))))))
               (setq start (1+ start)))
             found))
         (quarn--separators conn))
        first
        (cons fields ""))))

(define-derived-mode quarn-text-mode special-mode "Quarn-Text"
  "Mode of the buffers that show a file's text sent by the IDE.")

(defun quarn--handle-text (conn fields)
  "Show the text of FIELDS from CONN in a buffer of its own."
  (let* ((parts (quarn--split-text conn fields))
         (file (car parts))
         (buffer (get-buffer-create
                  (format "*quarn text: %s*" (file-name-nondirectory file)))))
    (with-current-buffer buffer
      (let ((inhibit-read-only t))
        (quarn-text-mode)
        (erase-buffer)
        (insert (cdr parts))
        (goto-char (point-min)))
      (setq quarn-text-file file)
      (setq default-directory
            (or (file-name-directory (expand-file-name file)) default-directory)))
    (display-buffer buffer)))

;;;; Listings

(defvar quarn-listing-mode-map
  (let ((map (make-sparse-keymap)))
    (set-keymap-parent map compilation-mode-map)
    (define-key map "g" #'revert-buffer)
    map)
  "Keymap of `quarn-listing-mode'.")

(define-derived-mode quarn-listing-mode compilation-mode "Quarn-Listing"
  "Mode of a listing of places sent by the IDE.
\\<quarn-listing-mode-map>\\[compile-goto-error] visits the place of the line at point;
\\[next-error] and \\[previous-error] walk through the places;
\\[revert-buffer] asks the IDE again.

\\{quarn-listing-mode-map}"
  (setq-local compilation-error-regexp-alist
              (list (list quarn--listing-regexp 1 2 3 0)))
  (setq-local compilation-skip-threshold 0)
  (setq-local revert-buffer-function #'quarn--revert-listing))

(defun quarn--listing-places-p (start)
  "Return non-nil when the lines from START are places of a listing.
After at most two other lines (a title, say), each of the first
`quarn--listing-check-lines' non-blank lines must be a place."
  (save-excursion
    (goto-char start)
    (let ((headers 0) (places 0) (ok t))
      (while (and ok (< places quarn--listing-check-lines) (not (eobp)))
        (cond ((looking-at-p "^[ \t]*$"))
              ((looking-at-p quarn--listing-regexp)
               (setq places (1+ places)))
              ((and (= places 0) (< headers 2))
               (setq headers (1+ headers)))
              (t (setq ok nil)))
        (forward-line 1))
      (and ok (> places 0)))))

(defun quarn--read-listing (file)
  "Return the listing in FILE as (KIND TITLE TEXT), or nil.
A listing starts with a mode line naming `quarn-listing' (and its
kind) or `grep', or its first lines are places.  KIND is nil when
the file does not say.  A file that a buffer visits is not one."
  (unless (find-buffer-visiting file)
    (with-temp-buffer
      (insert-file-contents file nil 0 65536)
      (goto-char (point-min))
      (let* ((header (and (looking-at quarn--listing-header-regexp)
                          (member (match-string 1) '("quarn-listing" "grep"))
                          (list (match-string 2))))
             (body (if header (line-beginning-position 2) (point-min))))
        (when (or header (quarn--listing-places-p body))
          (when (> (or (file-attribute-size (file-attributes file)) 0) 65536)
            (erase-buffer)
            (insert-file-contents file)
            (goto-char (point-min))
            (setq body (if header (line-beginning-position 2) (point-min))))
          (goto-char body)
          (let ((title (and (not (looking-at-p quarn--listing-regexp))
                            (not (eobp))
                            (buffer-substring-no-properties
                             (point) (line-end-position)))))
            (list (car header) title
                  (buffer-substring-no-properties body (point-max)))))))))

(defun quarn--listing-xrefs-of (text)
  "Return the places of the listing TEXT as xref items."
  (with-temp-buffer
    (insert text)
    (goto-char (point-min))
    (let (items)
      (while (re-search-forward
              (concat quarn--listing-regexp " ?\\(.*\\)$") nil t)
        (push (xref-make (match-string-no-properties 4)
                         (xref-make-file-location
                          (expand-file-name (match-string-no-properties 1))
                          (string-to-number (match-string-no-properties 2))
                          ;; xref counts columns from 0.
                          (if (match-beginning 3)
                              (max 0 (1- (string-to-number (match-string-no-properties 3))))
                            0)))
              items))
      (nreverse items))))

(defun quarn--listing-xrefs (buffer)
  "Return the places of the listing in BUFFER as xref items."
  (with-current-buffer buffer
    (save-restriction
      (widen)
      (quarn--listing-xrefs-of (buffer-string)))))

(defun quarn--listing-kind (kind request)
  "Return the kind of a listing: KIND, or else what REQUEST asked for."
  (or kind
      (and request (cdr (assq (quarn--request-letter request) quarn--listing-kinds)))
      "listing"))

(defun quarn--handle-listing (request listing)
  "Show LISTING, (KIND TITLE TEXT), the answer to REQUEST."
  (let ((kind (quarn--listing-kind (car listing) request)))
    (cond
     ((and request (quarn--request-xref request)
           (not (quarn--request-cancelled request)))
      (setf (quarn--request-answer request)
            (cons 'items (quarn--listing-xrefs-of (nth 2 listing)))))
     ((and quarn-listings-in-xref request
           (not (quarn--request-listing request))
           (quarn--request-fresh-p request)
           (or (fboundp 'xref-show-xrefs) (fboundp 'xref--show-xrefs)))
      (let ((items (quarn--listing-xrefs-of (nth 2 listing))))
        ;; The public name came with Emacs 29; before, xref had it
        ;; under its internal name.
        (if (fboundp 'xref-show-xrefs)
            (funcall 'xref-show-xrefs (lambda () items) nil)
          (funcall 'xref--show-xrefs (lambda () items) nil t))))
     (t (quarn--show-listing kind (nth 2 listing) request)))))

(defun quarn--project-root (file)
  "Return the root folder of the project of FILE, or nil.
The one of `quarn-project-directories' that holds FILE, else the
root that `project-current' finds."
  (let ((file (expand-file-name file)))
    (or (cl-loop for dir in quarn-project-directories
                 for root = (file-name-as-directory (expand-file-name dir))
                 when (string-prefix-p root file)
                 return root)
        (let ((project (ignore-errors
                         (project-current nil (file-name-directory file)))))
          (and project
               (file-name-as-directory
                (expand-file-name
                 ;; `project-root' came with Emacs 28; before, the
                 ;; first of `project-roots'.
                 (if (fboundp 'project-root)
                     (funcall 'project-root project)
                   (car (with-no-warnings (project-roots project)))))))))))

(defun quarn--shorten-listing-files (root)
  "Show the file names of the current listing relative to ROOT.
A file outside ROOT (or every file, when ROOT is nil) is shown
abbreviated.  Only the display changes: the text keeps the
absolute names, by which places are visited."
  (save-excursion
    (goto-char (point-min))
    (let ((cache nil))
      (while (re-search-forward quarn--listing-regexp nil t)
        (let* ((file (match-string-no-properties 1))
               (shown (or (cdr (assoc file cache))
                          (let ((short (cond ((not (file-name-absolute-p file)) file)
                                             ((and root (string-prefix-p root file))
                                              (substring file (length root)))
                                             (t (abbreviate-file-name file)))))
                            (push (cons file short) cache)
                            short))))
          (unless (equal shown file)
            (put-text-property (match-beginning 1) (match-end 1)
                               'display shown)))))))

(defun quarn--listing-spots (buffer)
  "Return where BUFFER's point and the windows showing it are.
A list of (WINDOW-OR-NIL LINE-TEXT LINE START-LINE): nil for the
buffer's own point, then each window; LINE-TEXT is the text of the
line at that point, LINE its number and START-LINE the number of the
window's first line."
  (with-current-buffer buffer
    (save-restriction
      (widen)
      (cl-flet ((spot (window pos start)
                  (save-excursion
                    (goto-char pos)
                    (list window
                          (buffer-substring-no-properties
                           (line-beginning-position) (line-end-position))
                          (line-number-at-pos)
                          (and start (line-number-at-pos start))))))
        (cons (spot nil (point) nil)
              (mapcar (lambda (window)
                        (spot window (window-point window) (window-start window)))
                      (get-buffer-window-list buffer nil t)))))))

(defun quarn--listing-find (line-text line)
  "Return where the line LINE-TEXT is in the current buffer.
The same line first; else the same file and text at another line
number (lines were added or removed above it); else the same place
\(file and line number); else the start of line LINE."
  (save-excursion
    (cl-flet ((find (regexp)
                (goto-char (point-min))
                (and (re-search-forward regexp nil t)
                     (line-beginning-position))))
      (or (and (not (string-empty-p line-text))
               (find (concat "^" (regexp-quote line-text) "$")))
          (and (string-match quarn--listing-regexp line-text)
               (let ((file (match-string 1 line-text))
                     (place (match-string 0 line-text))
                     (text (substring line-text (match-end 0))))
                 (or (find (concat "^" (regexp-quote file) ":[0-9]+:\\(?:[0-9]+:\\)?"
                                   (regexp-quote text) "$"))
                     (find (concat "^" (regexp-quote place))))))
          (progn (goto-char (point-min))
                 (forward-line (1- line))
                 (point))))))

(defun quarn--listing-restore (spots)
  "Put the point and windows of the current buffer back as SPOTS say.
SPOTS is what `quarn--listing-spots' returned before the text changed."
  (pcase-dolist (`(,window ,line-text ,line ,start-line) spots)
    (let ((pos (quarn--listing-find line-text line)))
      (if (null window)
          (goto-char pos)
        (when (window-live-p window)
          (set-window-start window (save-excursion
                                     (goto-char (point-min))
                                     (forward-line (1- start-line))
                                     (point))
                            t)
          (set-window-point window pos))))))

(defun quarn--show-listing (kind text request)
  "Show TEXT, a listing of KIND, beside the selected window.
REQUEST, when known, is asked again by \\[revert-buffer] there.
A listing asked again is refilled where it is shown, and point
stays on the same place where the new text still has it.
Return the listing's buffer."
  (let* ((again (and request (buffer-live-p (quarn--request-listing request))
                     (quarn--request-listing request)))
         (buffer (or again (get-buffer-create (format "*quarn: %s*" kind))))
         (spots (and again (quarn--listing-spots buffer))))
    (with-current-buffer buffer
      (let ((inhibit-read-only t))
        (erase-buffer)
        (insert text)
        (quarn-listing-mode)
        (quarn--shorten-listing-files
         (let ((file (or (and request (quarn--request-file request))
                         (save-excursion
                           (goto-char (point-min))
                           (and (re-search-forward quarn--listing-regexp nil t)
                                (match-string-no-properties 1))))))
           (and file (file-name-absolute-p file) (quarn--project-root file))))
        (setq quarn-listing-kind kind)
        (setq quarn--listing-request
              (and request
                   (list (quarn--request-letter request)
                         (quarn--request-file request)
                         (quarn--request-line request)
                         (quarn--request-identifier request))))
        (when (and request (quarn--request-file request))
          (setq default-directory
                (file-name-directory (quarn--request-file request))))
        (goto-char (point-min))
        (when spots
          (quarn--listing-restore spots))
        (set-buffer-modified-p nil)))
    (unless (and again (get-buffer-window buffer))
      (display-buffer buffer '(nil (inhibit-same-window . t))))
    buffer))

(defun quarn--revert-listing (&rest _)
  "Ask the IDE again for the listing of the current buffer."
  (unless quarn--listing-request
    (user-error "Quarn: this listing does not say what it answers"))
  (pcase-let ((`(,letter ,file ,line ,identifier) quarn--listing-request))
    (quarn--send-request letter file line identifier nil (current-buffer))
    (message "Quarn: asking again...")))

;;;; Xref

(defun quarn--in-project-p (file)
  "Return non-nil when FILE is under one of `quarn-project-directories'.
Without any, every file is."
  (or (null quarn-project-directories)
      (cl-some (lambda (dir) (file-in-directory-p file dir))
               quarn-project-directories)))

(defun quarn--xref-backend ()
  "Return the Quarn xref backend when the IDE can serve this buffer."
  (and quarn-use-xref buffer-file-name
       (not (file-remote-p buffer-file-name))
       (or (eq quarn-xref-modes t)
           (apply #'derived-mode-p quarn-xref-modes))
       (quarn--in-project-p buffer-file-name)
       (or (quarn--live-p)
           ;; While waiting, xref says so rather than ask another backend.
           (and quarn--waiting (eq quarn-xref-while-waiting 'say)))
       'quarn))

(cl-defmethod xref-backend-identifier-at-point ((_backend (eql quarn)))
  "Return the active region's text, else the qualified name at point."
  (quarn--selection))

(defun quarn--await (letter identifier)
  "Send LETTER for IDENTIFIER and wait for the IDE's answer.
Return the request's answer, (place . PLACE), (items . ITEMS) or
\(miss . TEXT), or nil when none came within `quarn-xref-timeout'.
An answer that comes after the wait ended, by time or by \\[keyboard-quit],
is announced instead of shown."
  (let* ((conn (quarn--connection-or-error))
         (proc (quarn--connection-process conn))
         (request (quarn--send-command letter 'symbol identifier))
         (deadline (+ (float-time) quarn-xref-timeout)))
    (setf (quarn--request-xref request) t)
    (unwind-protect
        (while (and (not (quarn--request-answered request))
                    (process-live-p proc)
                    (< (float-time) deadline))
          (accept-process-output proc 0.05))
      (setf (quarn--request-cancelled request) t))
    (quarn--request-answer request)))

(cl-defmethod xref-backend-definitions ((_backend (eql quarn)) identifier)
  "Ask the IDE for the definition of IDENTIFIER."
  (pcase (quarn--await ?g (substring-no-properties identifier))
    (`(place . ,place)
     (list (xref-make identifier
                      (xref-make-buffer-location (car place) (cdr place)))))
    (`(items . ,items) items)))

(cl-defmethod xref-backend-references ((_backend (eql quarn)) identifier)
  "Ask the IDE for the places that refer to IDENTIFIER."
  (pcase (quarn--await ?X (substring-no-properties identifier))
    (`(place . ,place)
     (list (xref-make identifier
                      (xref-make-buffer-location (car place) (cdr place)))))
    (`(items . ,items) items)))

(cl-defmethod xref-backend-identifier-completion-table ((_backend (eql quarn)))
  "Return nil, for the IDE has no list of identifiers."
  nil)

(cl-defmethod xref-backend-apropos ((_backend (eql quarn)) _pattern)
  "Return nil, as the IDE cannot search by pattern."
  nil)

;;;; Mode

(defun quarn--add-hooks ()
  "Install the hooks of `quarn-mode'."
  (add-hook 'after-save-hook #'quarn--after-save)
  (add-hook 'xref-backend-functions #'quarn--xref-backend)
  (add-hook 'pre-command-hook #'quarn--note-command)
  (add-hook 'kill-emacs-hook #'quarn--stop-at-exit))

(defun quarn--remove-hooks ()
  "Remove the hooks of `quarn-mode'."
  (remove-hook 'after-save-hook #'quarn--after-save)
  (remove-hook 'xref-backend-functions #'quarn--xref-backend)
  (remove-hook 'pre-command-hook #'quarn--note-command)
  (remove-hook 'kill-emacs-hook #'quarn--stop-at-exit))

;;;###autoload
(define-minor-mode quarn-mode
  "Browse code through the Quarn IDE.
Turning the mode on starts `quarn-program', which connects to the
IDE session; turning it off asks the bridge to quit and returns at
once.  The mode line shows the state of the connection and, once
connected, the session.  When the IDE session ends the mode waits
for it to come back and connects again by itself (see
`quarn-auto-reconnect'); when the bridge ends for another reason,
the mode goes off and says why.

While the mode is on, \\[xref-find-definitions] and \\[xref-find-references] ask the IDE in C and
C++ buffers (see `quarn-use-xref').

The commands are in `quarn-command-map'; bind it to a prefix, for
instance: (global-set-key (kbd \"C-c q\") \\='quarn-command-map).
Its keys, after that prefix, are:

\\{quarn-command-map}"
  :global t
  :group 'quarn
  :lighter (:eval (quarn--lighter))
  (quarn--cancel-retry)
  (quarn--stop-waiting)
  (setq quarn--wait-started nil)
  (if quarn-mode
      (condition-case err
          (progn
            (setq quarn--retry-count 0)
            (quarn--add-hooks)
            (when (quarn--connect)
              (message "Quarn: starting the bridge...")))
        (error
         (setq quarn-mode nil)
         (quarn--remove-hooks)
         (signal (car err) (cdr err))))
    (quarn--remove-hooks)
    (quarn--stop)))

(provide 'quarn)

;;; quarn.el ends here
