;;; quarn.el --- Browse code through the Quarn IDE  -*- lexical-binding: t; -*-

;; Copyright (C) 2024 The quarnemacs developers

;; Author: The quarnemacs developers
;; Version: 0.1.0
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
;; Set-up:
;;
;;   (require 'quarn)
;;   (setq quarn-program "/path/to/build/bin/quarnemacs")
;;   (global-set-key (kbd "C-c q") 'quarn-command-map)
;;   (quarn-mode 1)
;;
;; `C-c q' is only a suggestion: `C-c' followed by a letter is the
;; user's own, so bind `quarn-command-map' to whatever prefix you like.
;; In the map each command sits under the letter the bridge knows it by:
;;
;;   g  edit symbol              e  edit partner symbol
;;   s  edit base class          m  edit overridden method
;;   w  browse class             t  class hierarchy
;;   T  class relatives          x  refers to
;;   X  referred by              c  refers to (component)
;;   C  referred by (component)  r  retrieve current file
;;   p  retrieve current project R  retrieve marked projects
;;   P  retrieve all             u  file changed
;;   q  quit the bridge
;;
;; Each command sends the buffer's file name, the line of point and the
;; active region or, without one, the symbol at point.  While the mode is
;; on, saving a file tells the IDE that it changed, and \\[xref-find-definitions]
;; asks the IDE for the definition (see `quarn-use-xref').
;;
;; Lists of places that the IDE sends back (hierarchies, references)
;; arrive as files of `file:line: text' lines; they are shown in
;; `quarn-listing-mode', where RET on a line visits its place and
;; `next-error' walks through them.

;;; Code:

(require 'cl-lib)
(require 'compile)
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
When set, it is passed to the bridge with its --session option."
  :type '(choice (const :tag "Find the running session" nil)
                 (string :tag "Session id")))

(defcustom quarn-coding-system 'utf-8-unix
  "Coding system of file names and texts exchanged with the bridge."
  :type 'coding-system)

(defcustom quarn-use-xref t
  "Whether \\[xref-find-definitions] asks the IDE while `quarn-mode' is on.
The IDE backend comes after any backend that the buffer's major
mode installs for itself."
  :type 'boolean)

(defcustom quarn-xref-timeout 5
  "Seconds that an xref request waits for the IDE's answer.
An answer that comes later is shown as soon as it arrives."
  :type 'number)

(defcustom quarn-stop-timeout 3
  "Seconds to wait for the bridge to end after asking it to quit."
  :type 'number)

(defcustom quarn-notify-on-save t
  "Which saved files the IDE hears about while `quarn-mode' is on.
t: every saved file; `ide': only the files that the IDE showed in
this session; nil: none (\\[quarn-file-changed] still tells it)."
  :type '(choice (const :tag "Every file" t)
                 (const :tag "Files shown by the IDE" ide)
                 (const :tag "None" nil)))

(defcustom quarn-listing-check-lines 20
  "How many lines of a visited file decide whether it is a listing.
A file that the IDE sends whose first lines all read `file:line:'
is shown in `quarn-listing-mode'."
  :type 'integer)

;;;; State

(defconst quarn--separator "\t"
  "Field separator that Emacs switches the bridge to.
A tab, so that file names and selections with spaces go through.")

(defconst quarn--max-line-bytes 4095
  "Longest command line, line end excluded, sent to the bridge.
The bridge reads its input in chunks of 4096 bytes and does not
join a line that a chunk boundary cuts.")

(defconst quarn--listing-regexp "^\\([^:\n]+\\):\\([0-9]+\\):"
  "Regexp matching one line of a `file:line: text' listing.")

(defvar quarn--process nil
  "The running bridge process, or nil.")

(defvar quarn--origin nil
  "Where the last browsing command was given, as (MARKER . TIME).
The next jump that the IDE asks for pushes it on the xref marker
stack, so that \\[xref-pop-marker-stack] comes back.")

(defconst quarn--origin-lifetime 120
  "Seconds during which `quarn--origin' is pushed by a jump.")

(defvar quarn--pending-request nil
  "The `quarn--request' that an xref command waits for, or nil.")

(cl-defstruct (quarn--request (:constructor quarn--request-create))
  "An xref request waiting for the IDE to name a place."
  (done nil) (where nil) (abandoned nil))

(defvar-local quarn--made-read-only nil
  "Non-nil when the IDE made this buffer read-only.")

(defvar-local quarn--shown-by-ide nil
  "Non-nil when the IDE has shown this buffer's file.")

(defvar-local quarn-text-file nil
  "The file whose text this buffer shows, as the bridge named it.")

;;;; Process

(defun quarn--command ()
  "Return the bridge's command line as a list of strings."
  (append (list quarn-program)
          (and quarn-session (not (string-empty-p quarn-session))
               (list (concat "--session=" quarn-session)))
          quarn-program-args))

(defun quarn--live-p ()
  "Return non-nil when the bridge process is running."
  (and quarn--process (process-live-p quarn--process)))

(defun quarn--state (&optional proc)
  "Return the connection state of PROC, the bridge by default.
One of the symbols `starting', `connecting', `connected',
`disconnected', `failed' or `stopped'."
  (let ((proc (or proc quarn--process)))
    (if (and proc (process-live-p proc))
        (or (process-get proc 'quarn-state) 'starting)
      'stopped)))

(defun quarn--set-state (proc state)
  "Set the connection state of PROC to STATE and show it."
  (process-put proc 'quarn-state state)
  (force-mode-line-update t))

(defun quarn--lighter ()
  "Return the mode-line text of `quarn-mode'."
  (let ((state (quarn--state)))
    (propertize (if (eq state 'connected)
                    " Quarn"
                  (format " Quarn:%s" state))
                'help-echo (format "Quarn bridge: %s" state))))

(defun quarn--start ()
  "Start the bridge process."
  (unless (quarn--live-p)
    (let ((program (executable-find quarn-program)))
      (unless program
        (user-error "Quarn: cannot find the bridge program `%s'; set `quarn-program'"
                    quarn-program))
      (let* ((process-connection-type nil)
             (log (get-buffer-create "*quarn-log*"))
             (proc (make-process
                    :name "quarn"
                    :command (cons program (cdr (quarn--command)))
                    :connection-type 'pipe
                    :coding 'no-conversion
                    :noquery t
                    :stderr log
                    :filter #'quarn--filter
                    :sentinel #'quarn--sentinel)))
        (process-put proc 'quarn-separator " ")
        (quarn--set-state proc 'starting)
        (setq quarn--process proc)))))

(defun quarn--stop ()
  "Ask the bridge to quit; end it when it does not in time."
  (let ((proc quarn--process))
    (when (and proc (process-live-p proc))
      (process-put proc 'quarn-stopping t)
      (ignore-errors (process-send-string proc "q\n"))
      (quarn--wait-for-exit proc quarn-stop-timeout)
      (when (process-live-p proc)
        (ignore-errors (signal-process proc 'TERM))
        (quarn--wait-for-exit proc 1))
      (when (process-live-p proc)
        (delete-process proc)))))

(defun quarn--wait-for-exit (proc seconds)
  "Wait at most SECONDS for PROC to end."
  (let ((deadline (+ (float-time) seconds)))
    (while (and (process-live-p proc) (< (float-time) deadline))
      (accept-process-output proc 0.05))))

(defun quarn--sentinel (proc event)
  "Report the end of the bridge PROC, as told by EVENT."
  (unless (process-live-p proc)
    (let ((why (string-trim (or event "")))
          (status (process-status proc))
          (code (process-exit-status proc))
          (last-error (process-get proc 'quarn-last-error)))
      (message "%s"
               (concat "Quarn: the bridge ended"
                       (cond ((eq status 'signal)
                              (format " (%s)" why))
                             ((/= code 0)
                              (format " with status %d" code))
                             (t ""))
                       (cond ((process-get proc 'quarn-stopping) "")
                             (last-error (format ": %s" last-error))
                             ((/= code 0) "; see buffer *quarn-log*")
                             (t ""))))
      (when (eq proc quarn--process)
        (setq quarn--process nil)
        (when (bound-and-true-p quarn-mode)
          (quarn-mode -1)))
      (force-mode-line-update t))))

;;;; Sending

(defun quarn--encode (text)
  "Return TEXT as the bytes sent to the bridge."
  (encode-coding-string text quarn-coding-system t))

(defun quarn--send-line (proc line)
  "Send LINE to the bridge PROC, or keep it until the bridge is ready.
The bridge is ready once Emacs has switched its separator."
  (if (process-get proc 'quarn-ready)
      (process-send-string proc (concat (quarn--encode line) "\n"))
    (process-put proc 'quarn-queue
                 (append (process-get proc 'quarn-queue) (list line)))))

(defun quarn--switch-separator (proc)
  "Switch the bridge PROC to tab-separated fields and send queued lines.
The bridge drops trailing tabs from its input lines, so the tab is
followed by a bar; only the tab, the first character of the
field, becomes the separator."
  (unless (process-get proc 'quarn-ready)
    (process-send-string proc (concat "|" quarn--separator "|\n"))
    (process-put proc 'quarn-separator quarn--separator)
    (process-put proc 'quarn-ready t)
    (let ((queue (process-get proc 'quarn-queue)))
      (process-put proc 'quarn-queue nil)
      (dolist (line queue)
        (quarn--send-line proc line)))))

(defun quarn--clean-selection (text)
  "Return TEXT as one field: line ends and tabs become spaces."
  (string-trim (replace-regexp-in-string "[\t\n\r]+" " " text)))

(defun quarn--command-line (letter file line &optional selection)
  "Return the command line of LETTER for FILE at LINE with SELECTION.
FILE nil gives the letter alone.  The selection is cut so that the
line fits in one read of the bridge."
  (if (null file)
      (string letter)
    (when (string-match-p "[\t\n\r]" file)
      (user-error "Quarn: the file name %S cannot be sent to the bridge" file))
    (let* ((head (concat (string letter) file
                         quarn--separator (number-to-string line)))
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

(defun quarn--selection ()
  "Return the active region's text, else the symbol at point, or nil."
  (if (use-region-p)
      (buffer-substring-no-properties (region-beginning) (region-end))
    (thing-at-point 'symbol t)))

(defun quarn--current-line ()
  "Return the line of the region's start, or of point, in the whole buffer."
  (let ((pos (if (use-region-p) (region-beginning) (point))))
    (save-restriction
      (widen)
      (line-number-at-pos pos))))

(defun quarn--file ()
  "Return the file name to send for the current buffer, or nil."
  (when buffer-file-name
    (when (file-remote-p buffer-file-name)
      (user-error "Quarn: the IDE cannot reach remote files"))
    buffer-file-name))

(defun quarn--process-or-error ()
  "Return the bridge process, or signal that it is not running."
  (unless (quarn--live-p)
    (user-error "Quarn: the bridge is not running; turn on `quarn-mode'"))
  quarn--process)

(defun quarn--send-command (letter &optional kind selection)
  "Send the command LETTER for the current buffer.
KIND says what the command needs: `symbol' a file and a selection,
`file' a file, `any' nothing.  SELECTION, when given, replaces the
region or the symbol at point.  Symbol commands remember where
they were given (see `quarn--origin')."
  (let ((proc (quarn--process-or-error))
        (file (quarn--file))
        (kind (or kind 'symbol)))
    (when (and (null file) (not (eq kind 'any)))
      (user-error "Quarn: this buffer is not visiting a file"))
    (let ((selection (and file (or selection (quarn--selection)))))
      (when (and (eq kind 'symbol)
                 (or (null selection)
                     (string-empty-p (quarn--clean-selection selection))))
        (user-error "Quarn: no symbol at point and no region"))
      (let ((line (quarn--command-line letter file
                                        (and file (quarn--current-line))
                                        selection)))
        (when (eq kind 'symbol)
          (setq quarn--origin (cons (point-marker) (float-time))))
        (quarn--send-line proc line)
        line))))

;;;; Commands

(defun quarn-edit-symbol ()
  "Ask the IDE to show the definition of the symbol at point or the region."
  (interactive)
  (quarn--send-command ?g))

(defun quarn-edit-partner ()
  "Ask the IDE to switch between the symbol's declaration and definition."
  (interactive)
  (quarn--send-command ?e))

(defun quarn-edit-base-class ()
  "Ask the IDE to show the base class of the class at point."
  (interactive)
  (quarn--send-command ?s))

(defun quarn-edit-overridden ()
  "Ask the IDE to show the method that the method at point overrides."
  (interactive)
  (quarn--send-command ?m))

(defun quarn-browse-class ()
  "Ask the IDE to browse the class at point."
  (interactive)
  (quarn--send-command ?w))

(defun quarn-class-hierarchy ()
  "Ask the IDE for the hierarchy of the class at point."
  (interactive)
  (quarn--send-command ?t))

(defun quarn-class-relatives ()
  "Ask the IDE for the relatives of the class at point."
  (interactive)
  (quarn--send-command ?T))

(defun quarn-refers-to ()
  "Ask the IDE for the symbols that the symbol at point refers to."
  (interactive)
  (quarn--send-command ?x))

(defun quarn-referred-by ()
  "Ask the IDE for the places that refer to the symbol at point."
  (interactive)
  (quarn--send-command ?X))

(defun quarn-refers-to-component ()
  "Ask the IDE what the component of the symbol at point refers to."
  (interactive)
  (quarn--send-command ?c))

(defun quarn-referred-by-component ()
  "Ask the IDE what refers to the component of the symbol at point."
  (interactive)
  (quarn--send-command ?C))

(defun quarn-retrieve-file ()
  "Ask the IDE to retrieve the current file."
  (interactive)
  (quarn--send-command ?r 'file))

(defun quarn-retrieve-project ()
  "Ask the IDE to retrieve the current project."
  (interactive)
  (quarn--send-command ?p 'file))

(defun quarn-retrieve-marked-projects ()
  "Ask the IDE to retrieve the marked projects."
  (interactive)
  (quarn--send-command ?R 'any))

(defun quarn-retrieve-all ()
  "Ask the IDE to retrieve everything."
  (interactive)
  (quarn--send-command ?P 'any))

(defun quarn-file-changed ()
  "Tell the IDE that the current file has changed."
  (interactive)
  (let ((proc (quarn--process-or-error))
        (file (quarn--file)))
    (unless file
      (user-error "Quarn: this buffer is not visiting a file"))
    (quarn--send-line proc (quarn--command-line ?u file (quarn--current-line)))))

(defun quarn-quit ()
  "Ask the bridge to quit, which ends `quarn-mode'."
  (interactive)
  (quarn--process-or-error)
  (quarn-mode -1))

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

(defvar quarn-command-map
  (let ((map (make-sparse-keymap)))
    (define-key map "g" #'quarn-edit-symbol)
    (define-key map "e" #'quarn-edit-partner)
    (define-key map "s" #'quarn-edit-base-class)
    (define-key map "m" #'quarn-edit-overridden)
    (define-key map "w" #'quarn-browse-class)
    (define-key map "t" #'quarn-class-hierarchy)
    (define-key map "T" #'quarn-class-relatives)
    (define-key map "x" #'quarn-refers-to)
    (define-key map "X" #'quarn-referred-by)
    (define-key map "c" #'quarn-refers-to-component)
    (define-key map "C" #'quarn-referred-by-component)
    (define-key map "r" #'quarn-retrieve-file)
    (define-key map "p" #'quarn-retrieve-project)
    (define-key map "R" #'quarn-retrieve-marked-projects)
    (define-key map "P" #'quarn-retrieve-all)
    (define-key map "u" #'quarn-file-changed)
    (define-key map "q" #'quarn-quit)
    map)
  "Keymap of the Quarn commands, for a prefix of the user's choice.
For example: (global-set-key (kbd \"C-c q\") \\='quarn-command-map).")
(fset 'quarn-command-map quarn-command-map)

;;;; Receiving

(defun quarn--filter (proc chunk)
  "Handle the output CHUNK of the bridge PROC, line by line.
A line cut by the end of CHUNK waits for the rest of it."
  (let* ((bytes (if (multibyte-string-p chunk)
                    (quarn--encode chunk)
                  chunk))
         (text (concat (or (process-get proc 'quarn-partial) "") bytes))
         (start 0)
         end)
    (while (setq end (string-match "\n" text start))
      (quarn--dispatch proc (substring text start end))
      (setq start (1+ end)))
    (process-put proc 'quarn-partial (substring text start))))

(defun quarn--dispatch (proc bytes)
  "Handle the line BYTES of the bridge PROC, reporting any failure."
  (let ((line (decode-coding-string (string-remove-suffix "\r" bytes)
                                    quarn-coding-system t)))
    (condition-case err
        (quarn--handle-line proc line)
      (error
       (message "Quarn: cannot carry out %S: %s"
                line (error-message-string err))))))

(defun quarn--handle-line (proc line)
  "Carry out the bridge PROC's command LINE."
  (unless (string-empty-p line)
    (let ((fields (substring line 1)))
      (pcase (aref line 0)
        (?| (quarn--switch-separator proc)
            (quarn--set-state proc 'connecting))
        (?A (quarn--show-message proc fields))
        (?a (quarn--show-error proc fields))
        (?o (quarn--handle-visit proc fields 'position))
        (?O (quarn--handle-visit proc fields 'line))
        (?w (quarn--handle-reload proc fields))
        (?p (quarn--handle-text proc fields))
        (_ (message "Quarn: unknown line from the bridge: %S" line))))))

(defun quarn--show-message (proc text)
  "Show the bridge PROC's message TEXT."
  (cond ((string= text "Connecting to Quarn... Done")
         (quarn--set-state proc 'connected))
        ((string= text "Disconnected from Quarn")
         (quarn--set-state proc 'disconnected)))
  (message "%s" text))

(defun quarn--show-error (proc text)
  "Show the bridge PROC's error TEXT."
  (process-put proc 'quarn-last-error text)
  (when (string-prefix-p "Cannot connect to Quarn" text)
    (quarn--set-state proc 'failed))
  ;; No place follows an error: a waiting xref request stops waiting.
  (let ((request quarn--pending-request))
    (when (and request (not (quarn--request-abandoned request)))
      (setf (quarn--request-done request) t)))
  (message "%s" (propertize text 'face 'error)))

(defun quarn--separators (proc)
  "Return the separators to try on the bridge PROC's output, likeliest first.
Lines written before the bridge took the switch still use a space."
  (let ((sep (or (process-get proc 'quarn-separator) " ")))
    (delete-dups (list sep quarn--separator " "))))

(defun quarn--split-numbers (proc fields count)
  "Split FIELDS of PROC into a file name and COUNT trailing numbers.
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
   (quarn--separators proc)))

(defun quarn--handle-visit (proc fields kind)
  "Visit the file of FIELDS from PROC; KIND is `position' or `line'."
  (pcase (quarn--split-numbers proc fields 2)
    (`(,file ,number ,writable)
     (let ((place (quarn--locate file kind number (/= writable 0)))
           (request quarn--pending-request))
       (if (and request (not (quarn--request-done request))
                (not (quarn--request-abandoned request)))
           (setf (quarn--request-where request) place
                 (quarn--request-done request) t)
         (quarn--show place))))
    (_ (error "Malformed visit line"))))

(defun quarn--locate (file kind number writable)
  "Visit FILE and return (BUFFER . POSITION) of NUMBER.
KIND `position' counts characters from 0, `line' counts lines
from 1.  WRITABLE nil makes the buffer read-only."
  (unless (file-exists-p file)
    (error "No such file: %s" file))
  (let ((buffer (find-file-noselect file t)))
    (with-current-buffer buffer
      (quarn--refresh)
      (quarn--apply-writable writable)
      (quarn--maybe-listing)
      (setq quarn--shown-by-ide t)
      (save-restriction
        (widen)
        (cons buffer
              (if (eq kind 'line)
                  (save-excursion
                    (goto-char (point-min))
                    (forward-line (max 0 (1- number)))
                    (point))
                (min (point-max) (+ (point-min) number))))))))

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

(defun quarn--push-origin ()
  "Push where the last browsing command was given on the marker stack."
  (let ((origin quarn--origin))
    (setq quarn--origin nil)
    (when (and origin
               (marker-buffer (car origin))
               (< (- (float-time) (cdr origin)) quarn--origin-lifetime))
      (xref-push-marker-stack (car origin)))))

(defun quarn--show (place)
  "Show PLACE, a (BUFFER . POSITION) pair, in the selected window."
  (let ((buffer (car place))
        (pos (cdr place)))
    (quarn--push-origin)
    (pop-to-buffer-same-window buffer)
    (when (or (< pos (point-min)) (> pos (point-max)))
      (widen))
    (goto-char pos)))

(defun quarn--handle-reload (proc fields)
  "Reload the file of FIELDS from PROC unless its buffer is modified."
  (pcase (quarn--split-numbers proc fields 1)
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

(defun quarn--split-text (proc fields)
  "Split FIELDS of PROC into a file name and a text.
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
         (quarn--separators proc))
        first
        (cons fields ""))))

(define-derived-mode quarn-text-mode special-mode "Quarn-Text"
  "Mode of the buffers that show a file's text sent by the IDE.")

(defun quarn--handle-text (proc fields)
  "Show the text of FIELDS from PROC in a buffer of its own."
  (let* ((parts (quarn--split-text proc fields))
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
  "Mode of a `file:line: text' listing sent by the IDE.
\\<quarn-listing-mode-map>\\[compile-goto-error] visits the place of the line at point; \
\\[next-error] and \\[previous-error] walk through the places.

\\{quarn-listing-mode-map}"
  (setq-local compilation-error-regexp-alist
              (list (list quarn--listing-regexp 1 2 nil 0)))
  (setq-local compilation-skip-threshold 0)
  (setq-local revert-buffer-function #'quarn--revert-listing))

(defun quarn--revert-listing (&rest _)
  "Reload the listing file and keep `quarn-listing-mode'."
  (let ((revert-buffer-function #'revert-buffer--default))
    (revert-buffer t t t))
  (quarn-listing-mode))

(defconst quarn--listing-header-lines 2
  "How many lines, a title for instance, may come before a listing's places.")

(defun quarn--listing-p ()
  "Return non-nil when the current buffer's first lines are a listing.
After at most `quarn--listing-header-lines' other lines, each of the
first `quarn-listing-check-lines' non-blank lines must be a place."
  (save-excursion
    (save-restriction
      (widen)
      (goto-char (point-min))
      (let ((headers 0) (places 0) (ok t))
        (while (and ok (< places quarn-listing-check-lines) (not (eobp)))
          (cond ((looking-at-p "^[ \t]*$"))
                ((looking-at-p quarn--listing-regexp)
                 (setq places (1+ places)))
                ((and (= places 0) (< headers quarn--listing-header-lines))
                 (setq headers (1+ headers)))
                (t (setq ok nil)))
          (forward-line 1))
        (and ok (> places 0))))))

(defun quarn--listing-buffer-p ()
  "Return non-nil when the current buffer is a listing of places.
A buffer whose file names a mode of jumpable places for itself,
such as a grep mode, counts as one."
  (or (derived-mode-p 'compilation-mode)
      (quarn--listing-p)))

(defun quarn--maybe-listing ()
  "Turn on `quarn-listing-mode' when the current buffer is a listing.
A buffer already in a mode of jumpable places keeps it."
  (when (and (not (derived-mode-p 'compilation-mode))
             (quarn--listing-p))
    (quarn-listing-mode)))

(defun quarn--listing-xrefs (buffer)
  "Return the places of the listing in BUFFER as xref items."
  (with-current-buffer buffer
    (save-excursion
      (save-restriction
        (widen)
        (goto-char (point-min))
        (let (items)
          (while (re-search-forward
                  (concat quarn--listing-regexp " ?\\(.*\\)$") nil t)
            (push (xref-make (match-string-no-properties 3)
                             (xref-make-file-location
                              (expand-file-name (match-string-no-properties 1))
                              (string-to-number (match-string-no-properties 2))
                              0))
                  items))
          (nreverse items))))))

;;;; Xref

(defun quarn--xref-backend ()
  "Return the Quarn xref backend when the bridge can serve this buffer."
  (and quarn-use-xref buffer-file-name
       (not (file-remote-p buffer-file-name))
       (quarn--live-p)
       'quarn))

(cl-defmethod xref-backend-identifier-at-point ((_backend (eql quarn)))
  "Return the active region's text, else the symbol at point."
  (quarn--selection))

(defun quarn--await-place (letter identifier)
  "Send LETTER for IDENTIFIER and wait for the place that the IDE names.
Return (BUFFER . POSITION), or nil when the IDE did not answer
within `quarn-xref-timeout'; a later answer is then shown as it
arrives."
  (let ((proc (quarn--process-or-error))
        (request (quarn--request-create))
        (deadline (+ (float-time) quarn-xref-timeout)))
    (setq quarn--pending-request request)
    (unwind-protect
        (progn
          (quarn--send-command letter 'symbol identifier)
          (while (and (not (quarn--request-done request))
                      (process-live-p proc)
                      (< (float-time) deadline))
            (accept-process-output proc 0.05))
          ;; xref pushes the marker stack itself when it jumps; an
          ;; answer that comes too late pushes the origin when shown.
          (when (quarn--request-where request)
            (setq quarn--origin nil)))
      (setf (quarn--request-abandoned request) t)
      (when (eq quarn--pending-request request)
        (setq quarn--pending-request nil)))
    (quarn--request-where request)))

(cl-defmethod xref-backend-definitions ((_backend (eql quarn)) identifier)
  "Ask the IDE for the definition of IDENTIFIER."
  (let ((place (quarn--await-place ?g (substring-no-properties identifier))))
    (when place
      (list (xref-make identifier
                       (xref-make-buffer-location (car place) (cdr place)))))))

(cl-defmethod xref-backend-references ((_backend (eql quarn)) identifier)
  "Ask the IDE for the places that refer to IDENTIFIER."
  (let ((place (quarn--await-place ?X (substring-no-properties identifier))))
    (when place
      (if (with-current-buffer (car place) (quarn--listing-buffer-p))
          (quarn--listing-xrefs (car place))
        (list (xref-make identifier
                         (xref-make-buffer-location (car place) (cdr place))))))))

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
  (add-hook 'kill-emacs-hook #'quarn--stop))

(defun quarn--remove-hooks ()
  "Remove the hooks of `quarn-mode'."
  (remove-hook 'after-save-hook #'quarn--after-save)
  (remove-hook 'xref-backend-functions #'quarn--xref-backend)
  (remove-hook 'kill-emacs-hook #'quarn--stop))

;;;###autoload
(define-minor-mode quarn-mode
  "Browse code through the Quarn IDE.
Turning the mode on starts `quarn-program', which connects to the
IDE session; turning it off asks the bridge to quit.  The mode
goes off by itself when the bridge ends.  The mode line shows the
state of the connection.

The commands are in `quarn-command-map'; bind it to a prefix, for
instance: (global-set-key (kbd \"C-c q\") \\='quarn-command-map)."
  :global t
  :group 'quarn
  :lighter (:eval (quarn--lighter))
  (if quarn-mode
      (condition-case err
          (progn
            (quarn--start)
            (quarn--add-hooks))
        (error
         (setq quarn-mode nil)
         (quarn--remove-hooks)
         (signal (car err) (cdr err))))
    (quarn--remove-hooks)
    (quarn--stop)))

(provide 'quarn)

;;; quarn.el ends here
