;;; tour.el --- The scripted tour of `make demo'  -*- lexical-binding: t; -*-

;;; Commentary:

;; Runs in `emacs --batch' once scripts/demo.sh has started the stand-in
;; IDE on a copy of the sample project.  It turns `quarn-mode' on, which
;; starts the bridge, then walks through a few browsing commands and file
;; changes, checking each outcome against the project's files and the
;; IDE's call log, and prints one line a step.  Emacs exits with 0 when
;; every step passed, 1 at the first that did not.
;;
;; The shell script hands over what it started through the environment:
;;   QUARN_DEMO_BRIDGE    the bridge program
;;   QUARN_DEMO_PROJECT   the copy of the sample project
;;   QUARN_DEMO_IDE       the stand-in IDE's script (for its `ctl' calls)
;;   QUARN_DEMO_IDE_PORT  its port
;;   QUARN_DEMO_STATE     a folder of the run's own, where the bridge's
;;                        process id is left for the script's clean-up
;;   QUARN_DEMO_TIMEOUT   seconds a step may wait (default 20)

;;; Code:

(require 'cl-lib)
(require 'json)
(require 'seq)
(require 'subr-x)
(require 'quarn)

(defun quarn-demo--env (name)
  "Return the environment variable NAME, which must be set."
  (let ((value (getenv name)))
    (when (or (null value) (string-empty-p value))
      (error "%s is not set; run the tour through scripts/demo.sh" name))
    value))

(defvar quarn-demo--project nil "The project copy, a directory name.")
(defvar quarn-demo--ide nil "The stand-in IDE's script.")
(defvar quarn-demo--ide-port nil "The stand-in IDE's port, as text.")
(defvar quarn-demo--timeout 20 "Seconds a step may wait for something.")
(defvar quarn-demo--from-bridge nil "Lines the bridge wrote, newest first.")
(defvar quarn-demo--to-bridge nil "Lines sent to the bridge, newest first.")

(define-error 'quarn-demo-failed "Step failed")

;;;; Printing

(defun quarn-demo--say (format-string &rest args)
  "Print FORMAT-STRING with ARGS as one line on standard output."
  (princ (concat (apply #'format format-string args) "\n")))

(defun quarn-demo--short (text)
  "Return TEXT with the run's folders shortened, for reading.
The project's folder is shown as its own name, the private temporary
folder as $TMPDIR, and tabs, the bridge's field separator, as \\t."
  (let ((tmpdir (getenv "TMPDIR")))
    (setq text (replace-regexp-in-string
                (regexp-quote quarn-demo--project)
                (concat (file-name-nondirectory
                         (directory-file-name quarn-demo--project))
                        "/")
                text t t))
    (when (and tmpdir (not (string-empty-p tmpdir)))
      (setq text (replace-regexp-in-string
                  (regexp-quote (file-name-as-directory tmpdir)) "$TMPDIR/"
                  text t t)))
    (replace-regexp-in-string "\t" "\\t" text t t)))

(defun quarn-demo--fail (format-string &rest args)
  "End the current step as failed, saying why with FORMAT-STRING and ARGS."
  (signal 'quarn-demo-failed (list (apply #'format format-string args))))

;;;; Watching the traffic

(defun quarn-demo--record-output (_proc line)
  "Remember LINE, written by the bridge."
  (push line quarn-demo--from-bridge))

(defun quarn-demo--record-input (_conn line &rest _)
  "Remember LINE, sent to the bridge."
  (push line quarn-demo--to-bridge))

(defvar quarn-demo--ended nil
  "The last bridge process whose end quarn.el has handled.")

(defun quarn-demo--record-end (proc _event)
  "Remember that PROC has ended, once quarn.el's sentinel has run.
Emacs reads what the process wrote before it runs the sentinel,
whereas the process may already count as dead before that."
  (unless (process-live-p proc)
    (setq quarn-demo--ended proc)))

(advice-add 'quarn--handle-line :before #'quarn-demo--record-output)
(advice-add 'quarn--send-line :before #'quarn-demo--record-input)
(advice-add 'quarn--sentinel :after #'quarn-demo--record-end)

(defun quarn-demo--show-traffic (sent-mark got-mark)
  "Print the lines exchanged with the bridge since SENT-MARK and GOT-MARK.
Each mark is the length of the matching record when the step began."
  (dolist (line (nthcdr sent-mark (reverse quarn-demo--to-bridge)))
    (quarn-demo--say "     Emacs -> bridge: %s" (quarn-demo--short line)))
  (dolist (line (nthcdr got-mark (reverse quarn-demo--from-bridge)))
    (quarn-demo--say "     bridge -> Emacs: %s" (quarn-demo--short line))))

;;;; The stand-in IDE's control interface

(defun quarn-demo--ctl (method &rest args)
  "Call METHOD of the IDE's control interface with ARGS; return the answer.
ARGS go as JSON; the answer is read back with objects as alists and
arrays as vectors."
  (with-temp-buffer
    (let ((status (apply #'call-process "/usr/bin/python3" nil '(t nil) nil
                         quarn-demo--ide "ctl" "--port" quarn-demo--ide-port
                         method (mapcar #'json-encode args))))
      (unless (eql status 0)
        (quarn-demo--fail "the IDE's control call %s failed (status %s)" method status))
      (goto-char (point-min))
      (let ((json-object-type 'alist)
            (json-array-type 'vector)
            (json-key-type 'string))
        (json-read)))))

(defun quarn-demo--ide-mark ()
  "Return the number of the last call the IDE received."
  (cdr (assoc "last_call" (quarn-demo--ctl "status"))))

(defun quarn-demo--ide-marks ()
  "Return the numbers of the last calls the IDE received and made.
The value is a cons (RECEIVED . MADE)."
  (let ((status (quarn-demo--ctl "status")))
    (cons (cdr (assoc "last_call" status))
          (cdr (assoc "last_bridge_call" status)))))

(defun quarn-demo--first-string (value)
  "Return the first string in VALUE, nested vectors searched, or nil."
  (cond ((stringp value) value)
        ((vectorp value) (seq-some #'quarn-demo--first-string value))))

(defun quarn-demo--describe-calls (calls)
  "Return CALLS, as the IDE logged them, as one line of text.
A call on the editor's service is shown with the action it names;
a run of equal calls is shown once with its count."
  (let (runs)
    (seq-doseq (call calls)
      (let* ((path (string-remove-prefix "/" (cdr (assoc "path" call))))
             (method (cdr (assoc "method" call)))
             (text (if (equal method "CallAction")
                       (format "%s %s" method
                               (quarn-demo--first-string (cdr (assoc "params" call))))
                     (format "%s %s" path method))))
        (if (equal (car (car runs)) text)
            (setcdr (car runs) (1+ (cdr (car runs))))
          (push (cons text 1) runs))))
    (mapconcat (lambda (run)
                 (if (= (cdr run) 1)
                     (car run)
                   (format "%s x%d" (car run) (cdr run))))
               (nreverse runs) ", ")))

(defun quarn-demo--wait-for-ide-call (method since)
  "Wait until the IDE received METHOD after call SINCE; return that call."
  (let ((found (quarn-demo--ctl "wait_for" method 1 quarn-demo--timeout since)))
    (unless found
      (quarn-demo--fail "the IDE received no %s in %s seconds" method quarn-demo--timeout))
    (aref found 0)))

;;;; Waiting

(defun quarn-demo--wait (what predicate)
  "Wait, at most `quarn-demo--timeout' seconds, for PREDICATE to hold.
Return its value; fail the step saying that WHAT did not happen."
  (let ((deadline (+ (float-time) quarn-demo--timeout))
        value)
    (while (and (not (setq value (funcall predicate)))
                (< (float-time) deadline))
      (accept-process-output nil 0.05))
    (or value
        (quarn-demo--fail "%s did not happen within %s seconds"
                          what quarn-demo--timeout))))

;;;; Helpers on the project's files

(defun quarn-demo--file (name)
  "Return the file NAME of the project copy."
  (expand-file-name name quarn-demo--project))

(defun quarn-demo--visit (name)
  "Show the project file NAME in the selected window and return its buffer."
  (let ((buffer (find-file-noselect (quarn-demo--file name))))
    (pop-to-buffer-same-window buffer)
    buffer))

(defun quarn-demo--point-at (regexp &optional group)
  "Put point at the start of GROUP of the first match of REGEXP."
  (goto-char (point-min))
  (unless (re-search-forward regexp nil t)
    (quarn-demo--fail "%s holds no %s" (buffer-name) regexp))
  (goto-char (match-beginning (or group 0))))

(defun quarn-demo--line-of (file regexp)
  "Return the number of the first line of FILE that matches REGEXP, or nil."
  (with-temp-buffer
    (insert-file-contents file)
    (goto-char (point-min))
    (when (re-search-forward regexp nil t)
      (line-number-at-pos (match-beginning 0)))))

(defun quarn-demo--file-text (file)
  "Return the contents of FILE."
  (with-temp-buffer
    (insert-file-contents file)
    (buffer-string)))

(defun quarn-demo--write-behind-emacs (file text)
  "Write TEXT to FILE as another program would, not through its buffer.
The file's time is moved on so that the change shows whatever the
file system's clock resolution."
  (let ((write-region-inhibit-fsync t))
    (write-region text nil file nil 'silent))
  (set-file-times file (time-add (current-time) 2)))

(defun quarn-demo--here ()
  "Return the selected window's file and line as \"file line N\"."
  (with-current-buffer (window-buffer)
    (format "%s line %d"
            (quarn-demo--short (or buffer-file-name (buffer-name)))
            (line-number-at-pos))))

;;;; The steps

(defvar quarn-demo--circle-original nil
  "The text of circle.h before the tour changed it.")

(defconst quarn-demo--change
  "// This line was added by another program while Emacs had the file open.\n"
  "The line that the tour adds to circle.h behind Emacs's back.")

(defun quarn-demo--connect ()
  "Turn `quarn-mode' on and wait for the bridge to join the IDE."
  (setq quarn-program (quarn-demo--env "QUARN_DEMO_BRIDGE")
        quarn-program-args nil
        quarn-session nil)
  (quarn-mode 1)
  (let* ((conn quarn--connection)
         (proc (quarn--connection-process conn)))
    (with-temp-file (expand-file-name "bridge.pid" (quarn-demo--env "QUARN_DEMO_STATE"))
      (insert (format "%d\n" (process-id proc))))
    ;; A bridge that ended counts once quarn.el has taken its end (the
    ;; sentinel lets go of the connection): its last lines, which may say
    ;; why, have been read by then.
    (quarn-demo--wait "\"Connecting to Quarn... Done\""
                      (lambda () (or (not (eq quarn--connection conn))
                                     (memq (quarn--connection-state conn)
                                           '(connected failed refused)))))
    (unless (and (process-live-p proc) (eq (quarn--connection-state conn) 'connected))
      (quarn-demo--fail "the bridge is %s: %s" (quarn--connection-state conn)
                        (or (quarn--connection-last-error conn)
                            (and (not (process-live-p proc))
                                 (format "it ended with status %d"
                                         (process-exit-status proc)))
                            "see its log below"))))
  (let* ((components (cdr (assoc "components" (quarn-demo--ctl "status"))))
         (editor (cl-find "ExternalEditor" components
                          :key (lambda (c) (cdr (assoc "service" c)))
                          :test #'equal)))
    (unless editor
      (quarn-demo--fail "the IDE has no editor registered"))
    (format "the bridge found the session, registered \"%s\" at %s with %d actions"
            (cdr (assoc "component" editor))
            (cdr (assoc "address" editor))
            (length (cdr (assoc "actions" editor))))))

(defun quarn-demo--jump-to-definition ()
  "Ask for the definition of Circle from main.cpp."
  (let ((target (quarn-demo--file "circle.h"))
        (expected (quarn-demo--line-of (quarn-demo--file "circle.h")
                                       "^[ \t]*class[ \t]+Circle\\_>[^;]*$")))
    (unless expected
      (quarn-demo--fail "circle.h has no definition of Circle"))
    (with-current-buffer (quarn-demo--visit "main.cpp")
      (quarn-demo--point-at "shapes::\\(Circle\\)" 1)
      (quarn-edit-symbol))
    (quarn-demo--wait "a jump to circle.h"
                      (lambda () (equal (buffer-file-name (window-buffer)) target)))
    (with-current-buffer (window-buffer)
      (unless (= (line-number-at-pos) expected)
        (quarn-demo--fail "landed in %s, not on line %d" (quarn-demo--here) expected))
      ;; On the name itself, so that the next command sends it.
      (unless (looking-at-p "Circle\\_>")
        (quarn-demo--fail "landed in %s, not on the name Circle" (quarn-demo--here))))
    (setq quarn-demo--circle-original (quarn-demo--file-text target))
    (format "landed in %s" (quarn-demo--here))))

(defun quarn-demo--list-references ()
  "Ask for the places that refer to clampLength."
  (let ((origin (quarn-demo--visit "main.cpp"))
        listing places)
    (when (get-buffer "*quarn: referenced-by*")
      (kill-buffer "*quarn: referenced-by*"))
    (with-current-buffer origin
      (quarn-demo--point-at "shapes::\\(clampLength\\)" 1)
      (quarn-referred-by))
    (setq listing
          (quarn-demo--wait "a listing of references"
                            (lambda ()
                              (let ((buffer (get-buffer "*quarn: referenced-by*")))
                                (and buffer (get-buffer-window buffer)
                                     (quarn--listing-xrefs buffer)
                                     buffer)))))
    (unless (eq (window-buffer) origin)
      (quarn-demo--fail "the listing took the window of main.cpp"))
    (setq places (quarn--listing-xrefs listing))
    (unless places
      (quarn-demo--fail "the listing %s names no place" (buffer-name listing)))
    ;; Every place must really name the symbol, and the call we started
    ;; from must be among them.
    (let ((main-line (with-current-buffer origin (line-number-at-pos)))
          (seen-main nil))
      (dolist (item places)
        (let* ((location (xref-item-location item))
               (file (xref-file-location-file location))
               (line (xref-location-line location)))
          (unless (string-match-p "\\_<clampLength\\_>"
                                  (with-temp-buffer
                                    (insert-file-contents file)
                                    (forward-line (1- line))
                                    (buffer-substring (point) (line-end-position))))
            (quarn-demo--fail "%s:%d does not name clampLength"
                              (quarn-demo--short file) line))
          (when (and (equal file (buffer-file-name origin)) (= line main-line))
            (setq seen-main t))))
      (unless seen-main
        (quarn-demo--fail "the listing misses main.cpp line %d" main-line)))
    (format "%d places, in %s beside main.cpp: %s" (length places) (buffer-name listing)
            (mapconcat (lambda (item)
                         (let ((location (xref-item-location item)))
                           (format "%s:%d"
                                   (file-name-nondirectory
                                    (xref-file-location-file location))
                                   (xref-location-line location))))
                       places ", "))))

(defun quarn-demo--unknown-name ()
  "Ask for the definition of a name that the project does not have."
  (let* ((origin (quarn-demo--visit "main.cpp"))
         (quarn-xref-timeout quarn-demo--timeout)
         (messages-before (length quarn-demo--from-bridge))
         (start (float-time))
         (said (with-current-buffer origin
                 (condition-case err
                     (progn (xref-find-definitions "NoSuchShape")
                            (quarn-demo--fail "xref found a definition of NoSuchShape"))
                   (user-error (error-message-string err)))))
         (elapsed (- (float-time) start))
         (answer (cl-find-if (lambda (line) (string-prefix-p "a" line))
                             (reverse (butlast quarn-demo--from-bridge messages-before)))))
    (unless answer
      (quarn-demo--fail "the bridge passed on no answer of the IDE"))
    ;; The xref wait ends with the IDE's answer, far before its time limit.
    (when (> elapsed 5)
      (quarn-demo--fail "the answer took %.1f seconds" elapsed))
    (unless (eq (window-buffer) origin)
      (quarn-demo--fail "the miss changed the window"))
    (format "Emacs showed \"%s\" after %.2f s; xref: %s" (substring answer 1) elapsed said)))

(defun quarn-demo--changed-behind-emacs ()
  "Change circle.h on disk; the IDE, which watches it, has Emacs reload it."
  (let* ((file (quarn-demo--file "circle.h"))
         (buffer (or (find-buffer-visiting file)
                     (quarn-demo--fail "circle.h is not open")))
         (changed (concat quarn-demo--change quarn-demo--circle-original)))
    (quarn-demo--write-behind-emacs file changed)
    (quarn-demo--wait "a reload of circle.h"
                      (lambda () (with-current-buffer buffer
                                   (equal (buffer-string) changed))))
    "the IDE saw the change and told the bridge (DoObserve); Emacs reloaded the buffer"))

(defun quarn-demo--reverted-in-emacs ()
  "Take the change back in Emacs and save; the save tells the IDE."
  (let* ((file (quarn-demo--file "circle.h"))
         (buffer (find-buffer-visiting file))
         (since (quarn-demo--ide-mark))
         (got-before (length quarn-demo--from-bridge))
         call)
    (with-current-buffer buffer
      (goto-char (point-min))
      (unless (looking-at (regexp-quote quarn-demo--change))
        (quarn-demo--fail "circle.h does not start with the added line"))
      (delete-region (point) (match-end 0))
      (let ((make-backup-files nil))
        (save-buffer)))
    (unless (equal (quarn-demo--file-text file) quarn-demo--circle-original)
      (quarn-demo--fail "circle.h on disk is not back to what it was"))
    (setq call (quarn-demo--wait-for-ide-call "UpdateFiles" since))
    ;; The IDE's confirmation comes back as a message.
    (quarn-demo--wait "the IDE's confirmation"
                      (lambda () (cl-find-if (lambda (line) (string-prefix-p "A" line))
                                             quarn-demo--from-bridge
                                             :end (- (length quarn-demo--from-bridge)
                                                     got-before))))
    (format "saved circle.h as it was; the IDE was told (PR UpdateFiles for %s)"
            (quarn-demo--first-string (cdr (assoc "params" call))))))

(defun quarn-demo--quit ()
  "Turn `quarn-mode' off: the bridge unregisters and ends."
  (let ((proc (quarn--process))
        (since (quarn-demo--ide-mark))
        ;; A loaded machine may need longer than the everyday setting
        ;; before the bridge would be ended by a signal.
        (quarn-stop-timeout (max quarn-stop-timeout quarn-demo--timeout)))
    (quarn-mode -1)
    ;; Ended as quarn.el saw it: its last lines have been read by then.
    (quarn-demo--wait "the end of the bridge" (lambda () (eq quarn-demo--ended proc)))
    (unless (and (eq (process-status proc) 'exit) (= (process-exit-status proc) 0))
      (quarn-demo--fail "the bridge ended with %s %d"
                        (process-status proc) (process-exit-status proc)))
    (unless (member "SDisconnected from Quarn" quarn-demo--from-bridge)
      (quarn-demo--fail "the bridge did not say \"Disconnected from Quarn\""))
    (quarn-demo--wait-for-ide-call "UnregisterComponent" since)
    "the bridge unregistered, said \"Disconnected from Quarn\" and ended with status 0"))

(defconst quarn-demo--steps
  '(("Start the bridge from Emacs" quarn-demo--connect)
    ("Jump to the definition of Circle" quarn-demo--jump-to-definition)
    ("List the references to clampLength" quarn-demo--list-references)
    ("A name the IDE cannot find" quarn-demo--unknown-name)
    ("circle.h changed by another program" quarn-demo--changed-behind-emacs)
    ("The change reverted in Emacs and saved" quarn-demo--reverted-in-emacs)
    ("Quit" quarn-demo--quit))
  "The tour: a title and a function for each step.
A function returns what happened, as text, or signals
`quarn-demo-failed'.")

;;;; Running

(defun quarn-demo--run-step (number title function)
  "Run step NUMBER, called TITLE, by calling FUNCTION; return non-nil if it passed."
  (let ((sent-mark (length quarn-demo--to-bridge))
        (got-mark (length quarn-demo--from-bridge))
        (ide-marks (ignore-errors (quarn-demo--ide-marks))))
    (condition-case err
        (let ((outcome (funcall function)))
          (quarn-demo--say "%d. %s: %s ✔" number title outcome)
          (quarn-demo--show-traffic sent-mark got-mark)
          (when ide-marks
            (let ((received (ignore-errors
                              (quarn-demo--ctl "calls" (car ide-marks))))
                  (made (ignore-errors
                          (quarn-demo--ctl "bridge_calls" (cdr ide-marks)))))
              (when (> (length received) 0)
                (quarn-demo--say "     bridge -> IDE:   %s"
                                 (quarn-demo--describe-calls received)))
              (when (> (length made) 0)
                (quarn-demo--say "     IDE -> bridge:   %s"
                                 (quarn-demo--describe-calls made)))))
          t)
      (error
       (quarn-demo--say "%d. %s: FAILED: %s ✘" number title
                        (if (eq (car err) 'quarn-demo-failed)
                            (cadr err)
                          (error-message-string err)))
       (quarn-demo--show-traffic sent-mark got-mark)
       nil))))

(defun quarn-demo--show-log ()
  "Print the end of the bridge's log."
  (let ((log (get-buffer "*quarn-log*")))
    (when (and log (> (buffer-size log) 0))
      (quarn-demo--say "--- the bridge's log (last lines) ---")
      (with-current-buffer log
        (goto-char (point-max))
        (forward-line -30)
        (princ (buffer-substring-no-properties (point) (point-max)))))))

(defun quarn-demo-tour ()
  "Run the tour and end Emacs with 0 when every step passed, else 1."
  (setq quarn-demo--project (file-name-as-directory
                             (quarn-demo--env "QUARN_DEMO_PROJECT"))
        quarn-demo--ide (quarn-demo--env "QUARN_DEMO_IDE")
        quarn-demo--ide-port (quarn-demo--env "QUARN_DEMO_IDE_PORT")
        quarn-demo--timeout (string-to-number
                             (or (getenv "QUARN_DEMO_TIMEOUT") "20")))
  (setq make-backup-files nil
        create-lockfiles nil)
  (let ((number 0)
        (passed t))
    (unwind-protect
        (cl-loop for (title function) in quarn-demo--steps
                 do (setq number (1+ number))
                 while (setq passed (quarn-demo--run-step number title function)))
      (unless passed
        (quarn-demo--show-log))
      ;; Whatever happened, the bridge does not outlive the tour.
      (when quarn-mode
        (quarn-mode -1)))
    (if passed
        (quarn-demo--say "All %d steps passed." number)
      (quarn-demo--say "The tour stopped at step %d." number))
    (kill-emacs (if passed 0 1))))

(provide 'tour)

;;; tour.el ends here
