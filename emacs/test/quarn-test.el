;;; quarn-test.el --- Tests of quarn.el  -*- lexical-binding: t; -*-

;;; Commentary:

;; Run with:
;;   emacs --batch -Q -L emacs -l ert -l emacs/test/quarn-test.el \
;;     -f ert-run-tests-batch-and-exit
;;
;; Most tests drive the process filter and the commands against a
;; stand-in process whose `process-send-string' is captured.  Some run
;; a small shell script as the bridge, and the last ones run the real
;; bridge with the stand-in IDE when both have been built (they are
;; skipped otherwise).

;;; Code:

(require 'ert)
(require 'cl-lib)
(require 'quarn)

(defvar quarn-test--sent nil
  "Bytes sent to the stand-in bridge, newest first.")

(defvar quarn-test--messages nil
  "Messages shown during a test, newest first.")

(defconst quarn-test--dir
  (file-name-directory (or load-file-name buffer-file-name))
  "The folder of this file.")

(defun quarn-test--sent-lines ()
  "Return the lines sent to the stand-in bridge, oldest first."
  (split-string (decode-coding-string (apply #'concat (reverse quarn-test--sent))
                                      'utf-8)
                "\n" t))

(defun quarn-test--messages ()
  "Return the messages shown so far, oldest first."
  (reverse quarn-test--messages))

(defmacro quarn-test--with-bridge (&rest body)
  "Run BODY with `quarn--connection' that of a stand-in bridge.
The stand-in is a live process, `proc' in BODY, whose connection is
`conn'; its input is captured in `quarn-test--sent' and messages
go to `quarn-test--messages'.  Its separator is already switched
unless BODY says otherwise."
  (declare (indent 0) (debug t))
  `(let* ((quarn-test--sent nil)
          (quarn-test--messages nil)
          (quarn--late-place nil)
          (quarn-session nil)
          (process-connection-type nil)
          (proc (make-process :name "quarn-test" :command '("cat")
                              :connection-type 'pipe :coding 'no-conversion
                              :noquery t))
          (conn (quarn--connection-make :process proc))
          (quarn--connection conn)
          (quarn--ending nil))
     (ignore conn)
     (process-put proc 'quarn-connection conn)
     (unwind-protect
         (cl-letf (((symbol-function 'process-send-string)
                    (lambda (_proc string) (push string quarn-test--sent)))
                   ((symbol-function 'message)
                    (lambda (format &rest args)
                      (when format
                        (push (apply #'format-message format args)
                              quarn-test--messages)))))
           (setf (quarn--connection-separator conn) "\t"
                 (quarn--connection-ready conn) t)
           ,@body)
       (delete-process proc))))

(defun quarn-test--feed (&rest chunks)
  "Hand CHUNKS, strings, to the filter as the stand-in bridge's output."
  (dolist (chunk chunks)
    (quarn--filter (quarn--connection-process quarn--connection)
                   (if (multibyte-string-p chunk)
                       (encode-coding-string chunk 'utf-8)
                     chunk))))

(defmacro quarn-test--with-files (bindings &rest body)
  "Bind temporary files as BINDINGS say, run BODY, then remove them.
Each binding is (VAR NAME CONTENT): a file NAME in a fresh
folder, holding CONTENT.  Buffers visiting them are killed."
  (declare (indent 1) (debug t))
  `(let* ((quarn-test--tmp (file-name-as-directory
                            (make-temp-file "quarn test " t)))
          ,@(mapcar (lambda (b)
                      `(,(car b) (expand-file-name ,(nth 1 b) quarn-test--tmp)))
                    bindings))
     (unwind-protect
         (progn
           ,@(mapcar (lambda (b)
                       `(progn
                          (make-directory (file-name-directory ,(car b)) t)
                          (with-temp-file ,(car b) (insert ,(nth 2 b)))))
                     bindings)
           ,@body)
       (dolist (buffer (buffer-list))
         (let ((file (buffer-file-name buffer)))
           (when (and file (string-prefix-p quarn-test--tmp file))
             (with-current-buffer buffer (set-buffer-modified-p nil))
             (kill-buffer buffer))))
       (delete-directory quarn-test--tmp t))))

(defconst quarn-test--source
  "class Shape {\npublic:\n  virtual double area() const;\n};\n\nclass Circle : public Shape {\n};\n"
  "A small source file; `Circle' is on line 6.")

;;;; Reading the bridge's output

(ert-deftest quarn-test-filter-joins-lines-across-any-chunking ()
  "Lines come out whole and in order, however the output is cut."
  (let* ((stream (encode-coding-string
                  "AConnecting to Quarn...\nAgrüße, world\r\naNo file\nA\nAlast\n"
                  'utf-8))
         (expected '("Connecting to Quarn..." "Quarn: grüße, world" "Quarn: No file"
                     "Quarn: " "Quarn: last"))
         (cuttings
          (append
           ;; One chunk, two chunks cut at every byte, one byte a chunk.
           (list (list stream))
           (mapcar (lambda (i) (list (substring stream 0 i) (substring stream i)))
                   (number-sequence 1 (1- (length stream))))
           (list (mapcar (lambda (i) (substring stream i (1+ i)))
                         (number-sequence 0 (1- (length stream))))))))
    (dolist (chunks cuttings)
      (quarn-test--with-bridge
        (apply #'quarn-test--feed chunks)
        (should (equal (quarn-test--messages) expected))
        (should (equal (quarn--connection-partial conn) ""))))))

(ert-deftest quarn-test-filter-keeps-an-unfinished-line ()
  "A line without its end waits; nothing is done with it yet."
  (quarn-test--with-bridge
    (quarn-test--feed "Afirst\nAsec")
    (should (equal (quarn-test--messages) '("Quarn: first")))
    (quarn-test--feed "ond\n")
    (should (equal (quarn-test--messages) '("Quarn: first" "Quarn: second")))))

(ert-deftest quarn-test-handshake-switches-to-tab-and-flushes ()
  "The bridge's first line makes Emacs switch the separator to a tab.
Commands given before that wait and follow the switch in order."
  (quarn-test--with-files ((file "a b/c d.cpp" quarn-test--source))
    (quarn-test--with-bridge
      (setf (quarn--connection-ready conn) nil
            (quarn--connection-separator conn) " ")
      (with-current-buffer (find-file-noselect file)
        (goto-char (point-min))
        (search-forward "Shape")
        (quarn-edit-symbol)
        (quarn-file-changed))
      (should (null quarn-test--sent))
      (should (eq (quarn--state) 'starting))
      (quarn-test--feed "|\t|\n")
      (should (equal (quarn-test--sent-lines)
                     (list "|\t|"
                           (concat "g" file "\t1:7\tShape")
                           (concat "u" file "\t1"))))
      (should (eq (quarn--state) 'connecting))
      (should (equal (quarn--connection-separator conn) "\t"))
      ;; A second bar line does not switch again.
      (quarn-test--feed "|\t|\n")
      (should (= (length (quarn-test--sent-lines)) 3)))))

(ert-deftest quarn-test-connection-state-follows-messages ()
  "The bridge's messages move the state shown in the mode line.
Once connected, the mode line and the message name the session."
  (dolist (case '(;; line, session, state, lighter, message
                  ("AConnecting to Quarn..." nil connecting " Quarn:connecting"
                   "Connecting to Quarn...")
                  ("AConnecting to Quarn... Done" "demo" connected " Quarn[demo]"
                   "Quarn: connected to session demo")
                  ("ADisconnected from Quarn" nil disconnected " Quarn:disconnected"
                   "Disconnected from Quarn")
                  ("aCannot connect to Quarn (timeout)" nil failed " Quarn:failed"
                   "Cannot connect to Quarn (timeout)")
                  ("aCannot connect to Quarn" nil failed " Quarn:failed"
                   "Cannot connect to Quarn")))
    (quarn-test--with-bridge
      (let ((quarn-session (nth 1 case)))
        (quarn--set-state conn 'connecting)
        (quarn-test--feed (concat (car case) "\n"))
        (should (eq (quarn--state) (nth 2 case)))
        (should (equal (substring-no-properties (quarn--lighter)) (nth 3 case)))
        (should (equal (quarn-test--messages) (list (nth 4 case))))))))

;; With "--line-marks" the bridge brackets the lines that answer its N-th
;; command line with "[N" and "]N", and speaks for itself in S and E lines.

(ert-deftest quarn-test-marked-answers-reach-their-own-requests ()
  "Each answer goes to the request whose line it answers, whatever came first.
A refusal of a command that waits for no place is nobody's answer,
a place outside every bracket is the IDE's own, and a request whose
bracket closes without an answer stops waiting."
  (quarn-test--with-files ((from "from.cpp" quarn-test--source)
                           (to "to.h" quarn-test--source)
                           (own "own.h" quarn-test--source))
    (quarn-test--with-bridge
      (let (first second third)
        (with-current-buffer (find-file-noselect from)
          (goto-char (point-min))
          (search-forward "Circle")
          (setq first (quarn--send-command ?g))  ; line 1
          (quarn-retrieve-file)                  ; line 2, refused
          (setq second (quarn--send-command ?g)) ; line 3, a miss
          (quarn-file-changed)                   ; line 4
          (setq third (quarn--send-command ?x))) ; line 5, no answer at all
        (dolist (request (list first second third))
          (setf (quarn--request-xref request) t))
        (should (equal (mapcar #'quarn--request-number (list first second third))
                       '(1 3 5)))
        (quarn-test--feed "SConnecting to Quarn... Done\n"
                          "[1\n" (format "O%s\t6\t1\n" to) "]1\n"
                          (format "O%s\t2\t1\n" own)
                          "[2\n" "aNot a file of the project\n" "]2\n"
                          "[3\n" "aNo definition of Circle found\n" "]3\n"
                          "[4\n" "AQuarn was told that the file changed\n" "]4\n"
                          "[5\n" "]5\n")
        (pcase (quarn--request-answer first)
          (`(place . (,buffer . ,_))
           (should (equal (buffer-file-name buffer) to)))
          (answer (ert-fail (list "first answer" answer))))
        (should (equal (quarn--request-answer second)
                       '(miss . "No definition of Circle found")))
        (should (quarn--request-answered third))
        (should-not (quarn--request-answer third))
        (should-not (quarn--connection-requests conn))
        ;; The IDE's own wish was shown where the user is.
        (should (equal (buffer-file-name (window-buffer)) own))
        (should (member "Quarn: Not a file of the project" (quarn-test--messages)))))))

(ert-deftest quarn-test-marked-state-follows-only-the-bridges-own-lines ()
  "Once the bridge marks its lines, the IDE's texts never change the state.
Only S and E lines, the bridge's own, move it."
  (dolist (case '(;; lines fed, state after, refused
                  (("ADisconnected from Quarn") connected nil)
                  (("aAnother editor is registered with session x") connected nil)
                  (("aCannot connect to Quarn") connected nil)
                  (("SDisconnected from Quarn") disconnected nil)
                  (("EAnother editor is registered with session x"
                    "ECannot connect to Quarn")
                   refused "x")
                  (("ECannot connect to Quarn") failed nil)))
    (quarn-test--with-bridge
      (quarn-test--feed "SConnecting to Quarn... Done\n")
      (should (eq (quarn--state) 'connected))
      (dolist (line (car case))
        (quarn-test--feed (concat line "\n")))
      (should (eq (quarn--state) (nth 1 case)))
      (should (equal (quarn--connection-refused conn) (nth 2 case))))))

(ert-deftest quarn-test-the-session-joined-is-found ()
  "The session is the one whose folder got this bridge's file."
  (let* ((tmp (make-temp-file "quarn-sessions" t))
         (process-environment (cons (concat "TMPDIR=" tmp) process-environment))
         (iac (quarn--iac-directory))
         (quarn-session nil))
    (unwind-protect
        (cl-flet ((touch (session file)
                    (make-directory (expand-file-name session iac) t)
                    (write-region "1\n" nil (expand-file-name file (expand-file-name session iac))
                                  nil 'silent)))
          (touch "old" "quarn")
          (touch "mine" "quarn")
          (let ((conn (quarn--connection-make)))
            (should-not (quarn--find-session conn))
            (touch "mine" "ExternalEditor")
            (should (equal (quarn--find-session conn) "mine"))
            (should (equal (mapcar #'car (quarn--session-files)) '("mine" "old")))
            ;; Two candidates: no guess.
            (touch "old" "ExternalEditor")
            (should-not (quarn--find-session conn))
            (let ((quarn-session "old"))
              (should (equal (quarn--find-session conn) "old"))
              (should (equal (mapcar #'car (quarn--session-files)) '("old"))))))
      (delete-directory tmp t))))

(ert-deftest quarn-test-errors-are-kept-for-the-exit-report ()
  "An error line is shown and remembered as the last error."
  (quarn-test--with-bridge
    (quarn-test--feed "aInvalid file path.\n")
    (should (equal (quarn-test--messages) '("Quarn: Invalid file path.")))
    (should (equal (quarn--connection-last-error conn) "Invalid file path."))))

(ert-deftest quarn-test-bad-lines-never-escape-the-filter ()
  "A line that cannot be carried out is reported, and the next runs."
  (dolist (line '("o/no/such/file\t3\t1"
                  "onumbers missing"
                  "O/tmp\tx\t1"
                  "w"
                  "Zsomething new"))
    (quarn-test--with-bridge
      (quarn-test--feed (concat line "\n") "Aafter\n")
      (should (= (length (quarn-test--messages)) 2))
      (should (string-match-p "\\`Quarn: " (car (quarn-test--messages))))
      (should (equal (cadr (quarn-test--messages)) "Quarn: after")))))

;;;; Visiting files

(ert-deftest quarn-test-visit-at-line-and-position ()
  "\"O\" counts lines from 1, \"o\" characters from 0; 0 means read-only."
  (dolist (case '(;; letter number writable line-of-point column read-only
                  ("O" 6 "1" 6 0 nil)
                  ("O" 1 "0" 1 0 t)
                  ("O" 0 "1" 1 0 nil)
                  ("O" 999 "1" 8 0 nil)
                  ("o" 0 "0" 1 0 t)
                  ("o" 20 "1" 2 6 nil)
                  ("o" 9999 "1" 8 0 nil)))
    (quarn-test--with-files ((file "src/shape.h" quarn-test--source))
      (quarn-test--with-bridge
        (quarn-test--feed (format "%s%s\t%d\t%s\n"
                                  (nth 0 case) file (nth 1 case) (nth 2 case)))
        (should (equal (buffer-file-name) file))
        (should (equal (window-buffer) (current-buffer)))
        (should (= (line-number-at-pos) (nth 3 case)))
        (should (= (current-column) (nth 4 case)))
        (should (eq buffer-read-only (nth 5 case)))))))

(ert-deftest quarn-test-visit-file-names-holding-separators ()
  "File names may hold spaces and tabs; the numbers are read from the end.
A line written before the bridge took the tab still has spaces."
  (dolist (case '(;; separator expected, separator used, file
                  (" " " " "with space/a b.h")
                  ("\t" "\t" "with space/a b.h")
                  ("\t" "\t" "tab\there.h")
                  (" " " " "tab\there.h")
                  ("\t" " " "plain.h")
                  ("\t" " " "a 1 2.h")))
    (quarn-test--with-files ((file (nth 2 case) quarn-test--source))
      (quarn-test--with-bridge
        (setf (quarn--connection-separator conn) (nth 0 case))
        (quarn-test--feed (format "O%s%s6%s1\n" file (nth 1 case) (nth 1 case)))
        (should (equal (buffer-file-name) file))
        (should (= (line-number-at-pos) 6))))))

(ert-deftest quarn-test-visit-makes-writable-again ()
  "A buffer that the IDE made read-only is writable when it says so.
One that the user made read-only stays so."
  (quarn-test--with-files ((ide "ide.h" quarn-test--source)
                           (own "own.h" quarn-test--source))
    (quarn-test--with-bridge
      (quarn-test--feed (format "O%s\t1\t0\n" ide) (format "O%s\t2\t1\n" ide))
      (should-not buffer-read-only)
      (with-current-buffer (find-file-noselect own) (read-only-mode 1))
      (quarn-test--feed (format "O%s\t1\t1\n" own))
      (should buffer-read-only))))

(ert-deftest quarn-test-visit-pushes-where-the-command-was-given ()
  "The jump that follows a browsing command can be undone."
  (quarn-test--with-files ((from "from.cpp" quarn-test--source)
                           (to "to.h" quarn-test--source))
    (quarn-test--with-bridge
      (let ((xref--marker-ring (make-ring 4)))
        (with-current-buffer (find-file-noselect from)
          (goto-char (point-min))
          (search-forward "Circle")
          (quarn-edit-symbol))
        (quarn-test--feed (format "O%s\t6\t1\n" to))
        (should (equal (buffer-file-name) to))
        (xref-pop-marker-stack)
        (should (equal (buffer-file-name) from))
        (should (looking-back "Circle" (line-beginning-position)))
        ;; Only the first jump after a command pushes.
        (quarn-test--feed (format "O%s\t2\t1\n" to))
        (should (ring-empty-p xref--marker-ring))))))

(ert-deftest quarn-test-visit-refreshes-a-stale-buffer ()
  "A visited file changed on disk is read again before the jump.
Unsaved changes are never dropped."
  (quarn-test--with-files ((file "a.h" "one\n"))
    (quarn-test--with-bridge
      (let ((buffer (find-file-noselect file)))
        (with-temp-file file (insert "one\ntwo\nthree\n"))
        (set-file-times file (time-add (current-time) 10))
        (quarn-test--feed (format "O%s\t3\t1\n" file))
        (should (equal (buffer-string) "one\ntwo\nthree\n"))
        (should (looking-at "three"))
        (with-current-buffer buffer (goto-char (point-max)) (insert "mine\n"))
        (with-temp-file file (insert "theirs\n"))
        (set-file-times file (time-add (current-time) 20))
        (quarn-test--feed (format "O%s\t1\t1\n" file))
        (with-current-buffer buffer
          (should (equal (buffer-string) "one\ntwo\nthree\nmine\n")))))))

;;;; Reloading and texts

(ert-deftest quarn-test-reload ()
  "\"w\" reloads an unmodified buffer and keeps a modified one."
  (quarn-test--with-files ((file "w x.h" "old\n"))
    (quarn-test--with-bridge
      (let ((buffer (find-file-noselect file)))
        ;; Nothing to do when the buffer already holds what is on disk.
        (quarn-test--feed (format "w%s\t1\n" file))
        (should (null (quarn-test--messages)))
        (with-temp-file file (insert "new\n"))
        (set-file-times file (time-add (current-time) 10))
        (quarn-test--feed (format "w%s\t0\n" file))
        (with-current-buffer buffer
          (should (equal (buffer-string) "new\n"))
          (should buffer-read-only)
          (let ((inhibit-read-only t)) (insert "mine ")))
        (with-temp-file file (insert "newer\n"))
        (set-file-times file (time-add (current-time) 20))
        (quarn-test--feed (format "w%s\t1\n" file))
        (with-current-buffer buffer
          (should (equal (buffer-string) "mine new\n")))
        (should (string-match-p "keeping your unsaved changes"
                                (car (last (quarn-test--messages)))))))))

(ert-deftest quarn-test-reload-of-a-file-not-visited ()
  "\"w\" for a file that no buffer visits opens nothing."
  (quarn-test--with-files ((file "unseen.h" "x\n"))
    (quarn-test--with-bridge
      (quarn-test--feed (format "w%s\t1\n" file))
      (should-not (find-buffer-visiting file)))))

(ert-deftest quarn-test-file-text-in-a-buffer-of-its-own ()
  "\"p\" shows the text for the file; the file name may hold the separator."
  ;; "dir" is a folder: a name that stops there is not the file's.
  (quarn-test--with-files ((file "p q/r s.h" "on disk\n")
                           (beside "p q/dir x.h" "")
                           (_inner "p q/dir/inner.h" ""))
    (dolist (case `(("\t" ,file "some\ttext")
                    (" " ,file "some text")
                    (" " ,beside "some text")
                    ("\t" "/not/there.h" "x y")))
      (quarn-test--with-bridge
        (setf (quarn--connection-separator conn) (nth 0 case))
        (quarn-test--feed (concat "p" (nth 1 case) (nth 0 case) (nth 2 case) "\n"))
        (let ((buffer (get-buffer (format "*quarn text: %s*"
                                          (file-name-nondirectory (nth 1 case))))))
          (should buffer)
          (with-current-buffer buffer
            (should (equal (buffer-string) (nth 2 case)))
            (should (equal quarn-text-file (nth 1 case)))
            (should buffer-read-only))
          (kill-buffer buffer))))))

;;;; Sending commands

(ert-deftest quarn-test-every-key-sends-its-letter ()
  "Each key of the command map sends the command of the same letter."
  (quarn-test--with-files ((file "dir one/main file.cpp" quarn-test--source))
    (with-current-buffer (find-file-noselect file)
      (goto-char (point-min))
      (search-forward "Circle")
      (map-keymap
       (lambda (key command)
         (unless (memq command '(quarn-quit quarn-go-to-answer quarn-reconnect))
           (quarn-test--with-bridge
             (call-interactively command)
             (let ((line (car (quarn-test--sent-lines))))
               (should (= (length (quarn-test--sent-lines)) 1))
               (should (eq (aref line 0) key))
               (should (string-prefix-p (concat (string key) file "\t6")
                                        line))))))
       quarn-command-map)))
  ;; Every letter the bridge knows has its key.
  (should (equal (sort (mapcar #'car quarn--letter-commands) #'<)
                 (sort (string-to-list "gesmwtTxXcCrpRPu") #'<))))

(ert-deftest quarn-test-commands-say-what-they-do-and-need ()
  "The mode's documentation lists every key; each command that asks the
IDE says what it needs at point, in words a user knows."
  (let ((mode-doc (documentation 'quarn-mode)))
    (map-keymap
     (lambda (_key command)
       (should (string-match-p (concat "\\_<" (regexp-quote (symbol-name command)) "\\_>")
                               mode-doc))
       (let ((doc (documentation command)))
         (should (string-match-p "\\`[A-Z][^\n]*\\.$" doc))
         (unless (memq command '(quarn-quit quarn-go-to-answer quarn-reconnect))
           (should (string-match-p "^It needs " doc)))
         (should-not (string-match-p "component\\|marked projects" doc))))
     quarn-command-map)))

(ert-deftest quarn-test-command-fields ()
  "The fields of a command line: file, line and the selection."
  (quarn-test--with-files ((file "x y/z.cpp" quarn-test--source))
    (with-current-buffer (find-file-noselect file)
      (transient-mark-mode 1)
      (dolist (case
               `(;; how to set up the buffer, command, line sent
                 ((lambda () (goto-char (point-min)) (search-forward "Shape"))
                  quarn-edit-symbol ,(concat "g" file "\t1:7\tShape"))
                 ((lambda () (goto-char (point-min)) (search-forward "are"))
                  quarn-refers-to ,(concat "x" file "\t3:18\tarea"))
                 ;; An active region is sent instead of the symbol, with its
                 ;; line ends and tabs as spaces; the place is that of the
                 ;; last name in it.
                 ((lambda () (goto-char (point-min)) (forward-line 2)
                    (search-forward "virtual")
                    (set-mark (match-beginning 0))
                    (forward-line 3) (search-forward "Circle"))
                  quarn-browse-class
                  ,(concat "w" file "\t6:7\tvirtual double area() const; }; class Circle"))
                 ((lambda () (goto-char (point-min)) (search-forward "double ")
                    (set-mark (point)) (search-forward "area()"))
                  quarn-edit-symbol ,(concat "g" file "\t3:18\tarea()"))
                 ;; Narrowing does not change the line number sent.
                 ((lambda () (goto-char (point-min)) (forward-line 5)
                    (narrow-to-region (point) (point-max)) (search-forward "Shape"))
                  quarn-edit-base-class ,(concat "s" file "\t6:23\tShape"))
                 ;; The partner of nothing: the file's header or source.
                 ((lambda () (goto-char (point-min)) (forward-line 4))
                  quarn-edit-partner ,(concat "e" file "\t5"))
                 ((lambda () (goto-char (point-min)) (search-forward "Shape"))
                  quarn-edit-partner ,(concat "e" file "\t1:7\tShape"))
                 ;; Retrievals send the file and line even without a symbol.
                 ((lambda () (goto-char (point-min)) (forward-line 4))
                  quarn-retrieve-file ,(concat "r" file "\t5"))
                 ((lambda () (goto-char (point-min)) (forward-line 4))
                  quarn-retrieve-project ,(concat "p" file "\t5"))
                 ((lambda () (goto-char (point-min)) (forward-line 4))
                  quarn-file-changed ,(concat "u" file "\t5"))))
        (quarn-test--with-bridge
          (save-restriction
            (deactivate-mark)
            (funcall (nth 0 case))
            (call-interactively (nth 1 case))
            (deactivate-mark))
          (should (equal (quarn-test--sent-lines) (list (nth 2 case)))))))))

(ert-deftest quarn-test-commands-refuse-what-cannot-be-sent ()
  "Commands that would send shifted or broken fields say why instead."
  (quarn-test--with-files ((file "a.cpp" "  \n") (tabbed "a\tb.cpp" "x\n"))
    (quarn-test--with-bridge
      (with-temp-buffer
        (insert "Shape")
        (should-error (quarn-edit-symbol) :type 'user-error)
        (should-error (quarn-retrieve-file) :type 'user-error)
        ;; Retrieving all needs no file: the letter goes alone.
        (quarn-retrieve-all)
        (quarn-retrieve-marked-projects))
      (with-current-buffer (find-file-noselect file)
        (should-error (quarn-edit-symbol) :type 'user-error))
      (with-current-buffer (find-file-noselect tabbed)
        (should-error (quarn-edit-symbol) :type 'user-error))
      (should (equal (quarn-test--sent-lines) '("P" "R"))))))

(ert-deftest quarn-test-commands-need-the-bridge ()
  "Without a running bridge a command says so and sends nothing."
  (let ((quarn--connection nil))
    (with-temp-buffer
      (should-error (quarn-retrieve-all) :type 'user-error))))

(ert-deftest quarn-test-long-selection-fits-one-read ()
  "A long selection is cut so that the line fits the bridge's reads."
  (quarn-test--with-files ((file "long.cpp" (concat (make-string 6000 ?ü) "\n")))
    (with-current-buffer (find-file-noselect file)
      (transient-mark-mode 1)
      (quarn-test--with-bridge
        (set-mark (point-min))
        (goto-char (1- (point-max)))
        (quarn-edit-symbol)
        (let ((sent (car quarn-test--sent)))
          (should (<= (length sent) (1+ quarn--max-line-bytes)))
          (should (> (length sent) (- quarn--max-line-bytes 2)))
          (should (string-suffix-p "ü\n" (decode-coding-string sent 'utf-8))))))))

(ert-deftest quarn-test-saving-tells-the-ide ()
  "Saving a file while the bridge runs sends the file-changed command.
`quarn-notify-on-save' chooses the files."
  (dolist (case '((t t t) (ide nil t) (nil nil nil)))
    (quarn-test--with-files ((own "own.cpp" "int x;\n")
                             (shown "shown.cpp" "int x;\n"))
      (quarn-test--with-bridge
        (quarn-test--feed (format "O%s\t1\t1\n" shown))
        (let ((after-save-hook '(quarn--after-save))
              (quarn-notify-on-save (nth 0 case)))
          (dolist (file (list own shown))
            (with-current-buffer (find-file-noselect file)
              (goto-char (point-max))
              (insert "int y;\n")
              (save-buffer))))
        (should (equal (quarn-test--sent-lines)
                       (append (and (nth 1 case) (list (concat "u" own "\t3")))
                               (and (nth 2 case) (list (concat "u" shown "\t3"))))))))))

;;;; Names and landing

(ert-deftest quarn-test-qualified-name-at-point ()
  "The name sent is the one at point with the qualifiers before it."
  (dolist (case '(;; text, where point goes (after this), name sent
                  ("return Status::Corruption(msg);" "Corr" "Status::Corruption")
                  ("return Status::Corruption(msg);" "Stat" "Status")
                  ("leveldb::Iterator* it;" "Iter" "leveldb::Iterator")
                  ("::leveldb::Iterator* it;" "Iter" "leveldb::Iterator")
                  ("a->b();" "->" "b")
                  ("a.b();" "a." "b")
                  ("std::vector<int>::iterator i;" "itera" "std::vector<int>::iterator")
                  ("x = y::z;" "x" "x")))
    (with-temp-buffer
      (c++-mode)
      (insert (car case))
      (goto-char (point-min))
      (search-forward (nth 1 case))
      (should (equal (quarn--selection) (nth 2 case))))))

(ert-deftest quarn-test-landing-on-the-name ()
  "A jump to a line puts point on the name asked for when it is near."
  (with-temp-buffer
    (insert "// one\n\nclass Shape;\n\nclass Circle : public Shape {\n"
            "  double radius;\n};\n\n\n\n\nint Circle2;\n")
    (let ((quarn-landing-lines 3))
      (dolist (case '(;; line, identifier, line and text at the landing
                      (5 "Circle" 5 "Circle :")
                      (5 "shapes::Circle" 5 "Circle :")
                      (5 "Shape" 5 "Shape {")
                      (6 "Shape" 5 "Shape {")
                      (1 "Shape" 3 "Shape;")
                      (5 "radius" 6 "radius")
                      (12 "Circle" 12 "int Circle2")
                      (5 "operator+" 5 "class Circle")
                      (5 nil 5 "class Circle")))
        (let ((pos (quarn--landing (nth 0 case) (nth 1 case))))
          (goto-char pos)
          (should (= (line-number-at-pos) (nth 2 case)))
          (should (looking-at-p (regexp-quote (nth 3 case)))))))))

;; The answer to "base class of" is the base's head, so its name is not
;; the one asked about: the jump lands on the name that the head defines.
(ert-deftest quarn-test-landing-on-a-class-head ()
  "Without a name to look for, a base-class answer lands on the name of
the class whose head is on the IDE's line or nearest to it."
  (with-temp-buffer
    (insert "namespace leveldb {\n\nclass LEVELDB_EXPORT DB {\n public:\n"
            "struct __attribute__((visibility(\"default\"))) Options final : public Base {\n"
            "template <typename T> class Holder\n    : public Base<T> {\n"
            "class ns::Outer::Inner {};\n\n\n\n\nint x;\n")
    (let ((quarn-landing-lines 3))
      (dolist (case '(;; line, line and text at the landing
                      (3 3 "DB {")
                      (4 3 "DB {")
                      (5 5 "Options final")
                      (6 6 "Holder")
                      (7 6 "Holder")
                      (8 8 "Inner {")
                      (13 13 "int x")))
        (goto-char (quarn--landing (nth 0 case) 'class-head))
        (should (= (line-number-at-pos) (nth 1 case)))
        (should (looking-at-p (regexp-quote (nth 2 case))))))))

(defconst quarn-test--long-source
  (concat (make-string 100 ?\n) "class LEVELDB_EXPORT DB {\n public:\n  virtual ~DB();\n};\n"
          "\nclass DBImpl : public DB {\n};\n" (make-string 100 ?\n))
  "A source long enough to scroll: `DB' is on line 101, `DBImpl' on line 106.")

(ert-deftest quarn-test-every-jump-recenters-and-lands-on-the-name ()
  "A jump by a command, by the IDE's own wish or to a late answer puts
the line in the middle of the window, as xref does, and point on the
name that the answer is about."
  (dolist (case '(;; how, IDE's line, text at the landing
                  (edit-symbol 106 "DBImpl : public")
                  (base-class 101 "DB {")
                  (ide-own 103 "  virtual")
                  (late-answer 106 "DBImpl : public")))
    (quarn-test--with-files ((from "from.cpp" quarn-test--long-source)
                             (to "to.h" quarn-test--long-source))
      (quarn-test--with-bridge
        (let ((xref--marker-ring (make-ring 4))
              (jumps 0))
          (delete-other-windows)
          (pop-to-buffer-same-window (find-file-noselect from))
          (goto-char (point-min))
          (search-forward "DBIm")
          (let ((xref-after-jump-hook (cons (lambda () (cl-incf jumps))
                                            xref-after-jump-hook)))
            (pcase (car case)
              ('edit-symbol (quarn-edit-symbol))
              ('base-class (quarn-edit-base-class))
              ('late-answer
               (quarn-edit-symbol)
               (let ((this-command 'keyboard-quit)) (quarn--note-command))))
            (quarn-test--feed (format "O%s\t%d\t1\n" to (nth 1 case)))
            (when (eq (car case) 'late-answer)
              (should (= jumps 0))
              (quarn-go-to-answer))
            (should (= jumps 1)))
          (should (equal (buffer-file-name (window-buffer)) to))
          (should (looking-at-p (regexp-quote (nth 2 case))))
          (let ((above (count-screen-lines (window-start) (point)))
                (height (window-body-height)))
            (should (<= (abs (- above (/ height 2))) 1))))))))

;;;; Answers that come late

(defun quarn-test--modified-file-buffers ()
  "Return the file buffers that have unsaved changes."
  (cl-remove-if-not (lambda (b) (and (buffer-file-name b) (buffer-modified-p b)))
                    (buffer-list)))

(ert-deftest quarn-test-fresh-answer-jumps-and-lands-on-the-name ()
  "The answer to a command still waited for is shown where it was given."
  (quarn-test--with-files ((from "from.cpp" quarn-test--source)
                           (to "to.h" quarn-test--source))
    (quarn-test--with-bridge
      (let ((xref--marker-ring (make-ring 4)))
        (pop-to-buffer-same-window (find-file-noselect from))
        (goto-char (point-min))
        (search-forward "Circ")
        (quarn-edit-symbol)
        (quarn-test--feed (format "O%s\t6\t1\n" to))
        (should (equal (buffer-file-name (window-buffer)) to))
        (should (looking-at-p "Circle : public"))
        (should-not (ring-empty-p xref--marker-ring))))))

(ert-deftest quarn-test-late-answers-never-take-the-window ()
  "After C-g, after xref gave up or after the user moved on, a place is
announced and the selected window and buffers stay as they are."
  (dolist (how '(cancelled moved xref-gave-up))
    (quarn-test--with-files ((from "from.cpp" quarn-test--source)
                             (to "to.h" quarn-test--source))
      (quarn-test--with-bridge
        (let ((other (get-buffer-create "quarn-test-typing")))
          (pop-to-buffer-same-window (find-file-noselect from))
          (goto-char (point-min))
          (search-forward "Circ")
          (pcase how
            ('cancelled
             (quarn-edit-symbol)
             (let ((this-command 'keyboard-quit))
               (run-hooks 'pre-command-hook)))
            ('moved (quarn-edit-symbol))
            ('xref-gave-up
             (let ((quarn-xref-timeout 0.1))
               (should-not (xref-backend-definitions 'quarn "Circle")))))
          (let ((pre-command-hook '(quarn--note-command))
                (map (make-sparse-keymap)))
            ;; The message names the key that goes there, when there is one.
            (when (eq how 'moved)
              (set-keymap-parent map (current-global-map))
              (define-key map (kbd "C-c q") 'quarn-command-map)
              (use-global-map map))
            ;; The user goes on typing elsewhere.
            (pop-to-buffer-same-window other)
            (insert "typing")
            (unwind-protect
                (quarn-test--feed (format "O%s\t6\t1\n" to))
              (when (eq how 'moved)
                (use-global-map (keymap-parent map))))
            (should (eq (window-buffer) other))
            (should (eq (current-buffer) other))
            (should-not (quarn-test--modified-file-buffers))
            (should (equal (car (last (quarn-test--messages)))
                           (format "Quarn: the answer is at to.h:6 — %s goes there"
                                   (if (eq how 'moved)
                                       "C-c q ."
                                     "M-x quarn-go-to-answer"))))
            ;; And going there is one command away.
            (quarn-go-to-answer)
            (should (equal (buffer-file-name (window-buffer)) to))
            (should (looking-at-p "Circle : public")))
          (kill-buffer other))))))

(ert-deftest quarn-test-late-answer-can-be-displayed-aside ()
  "With `quarn-late-answer' `display' the place shows in another window."
  (quarn-test--with-files ((from "from.cpp" quarn-test--source)
                           (to "to.h" quarn-test--source))
    (quarn-test--with-bridge
      (let ((quarn-late-answer 'display)
            (origin (find-file-noselect from)))
        (delete-other-windows)
        (pop-to-buffer-same-window origin)
        (goto-char (point-min))
        (search-forward "Circ")
        (quarn-edit-symbol)
        (let ((this-command 'keyboard-quit)) (quarn--note-command))
        (quarn-test--feed (format "O%s\t6\t1\n" to))
        (should (eq (window-buffer) origin))
        (let ((shown (get-buffer-window (find-buffer-visiting to))))
          (should shown)
          (should-not (eq shown (selected-window))))
        (delete-other-windows)))))

;;;; Listings

;; A listing as the stand-in IDE writes it: a mode line, a title, places.
(defun quarn-test--listing (source &optional header)
  "Return a listing of two places in SOURCE, after the lines HEADER."
  (concat (or header "")
          (format "%s:6: class Circle : public Shape {\n\n%s:1: class Shape {\n"
                  source source)))

(ert-deftest quarn-test-listing-is-recognised ()
  "Files of places are shown as listings, never visited; others are visited."
  (quarn-test--with-files ((source "src/shape.h" quarn-test--source))
    (dolist (case `(("Notes:\nsee main.c:12: there\nand: more\n" nil)
                    (,quarn-test--source nil)
                    (,(quarn-test--listing source) "*quarn: listing*")
                    (,(quarn-test--listing source "References to Shape: 2 places\n")
                     "*quarn: listing*")
                    (,(quarn-test--listing source "one\ntwo\n") "*quarn: listing*")
                    (,(quarn-test--listing source "one\ntwo\nthree\n") nil)
                    (,(concat (quarn-test--listing source) "not a place\n") nil)
                    (,(quarn-test--listing
                       source "-*- mode: grep -*-\nReferences to Shape: 2 places\n")
                     "*quarn: listing*")
                    (,(quarn-test--listing
                       source (concat "-*- mode: quarn-listing; quarn-listing-kind: "
                                      "hierarchy -*-\nClass hierarchy of Shape\n"))
                     "*quarn: hierarchy*")))
      (quarn-test--with-files ((listing "refs.txt" (car case)))
        (quarn-test--with-bridge
          (delete-other-windows)
          (let ((before (window-buffer)))
            (quarn-test--feed (format "o%s\t0\t0\n" listing))
            (if (null (nth 1 case))
                (should (equal (buffer-file-name (window-buffer)) listing))
              (should-not (find-buffer-visiting listing))
              (should (eq (window-buffer) before))
              (let ((buffer (get-buffer (nth 1 case))))
                (should buffer)
                (should (get-buffer-window buffer))
                (with-current-buffer buffer
                  (should (eq major-mode 'quarn-listing-mode))
                  (should-not (string-match-p "-\\*-" (buffer-string)))
                  (should (= (length (quarn--listing-xrefs buffer)) 2)))
                (kill-buffer buffer))))
          (delete-other-windows))))))

(ert-deftest quarn-test-listings-reuse-one-buffer-per-kind ()
  "Each kind has one buffer, shown in another window; `g' asks again."
  (quarn-test--with-files ((source "src/shape.h" quarn-test--source)
                           (one "ReferedBy-1.txt" "")
                           (two "ReferedBy-2.txt" "")
                           (tree "Hierarchy-3.txt" ""))
    (with-temp-file one (insert (quarn-test--listing source "-*- mode: grep -*-\nFirst\n")))
    (with-temp-file two (insert (quarn-test--listing source "-*- mode: grep -*-\nSecond\n")))
    (with-temp-file tree (insert (quarn-test--listing source "-*- mode: grep -*-\nTree\n")))
    (quarn-test--with-bridge
      (delete-other-windows)
      (let ((origin (find-file-noselect source)))
        (pop-to-buffer-same-window origin)
        (goto-char (point-min))
        (search-forward "Sha")
        (quarn-referred-by)
        (quarn-test--feed (format "o%s\t0\t0\n" one))
        (let ((listing (get-buffer "*quarn: referenced-by*")))
          (should listing)
          (should (eq (window-buffer) origin))
          (should (get-buffer-window listing))
          (quarn-referred-by)
          (quarn-test--feed (format "o%s\t0\t0\n" two))
          (should (eq (get-buffer "*quarn: referenced-by*") listing))
          (should (string-match-p "Second" (with-current-buffer listing (buffer-string))))
          (quarn-class-hierarchy)
          (quarn-test--feed (format "o%s\t0\t0\n" tree))
          (should (get-buffer "*quarn: hierarchy*"))
          (should (eq (window-buffer) origin))
          (should-not (or (find-buffer-visiting one) (find-buffer-visiting two)))
          ;; g in the listing sends the same request again and refills it.
          (setq quarn-test--sent nil)
          (with-current-buffer listing (revert-buffer))
          (should (equal (quarn-test--sent-lines) (list (concat "X" source "\t1\tShape"))))
          (quarn-test--feed (format "o%s\t0\t0\n" one))
          (should (string-match-p "First" (with-current-buffer listing (buffer-string))))
          ;; A miss on g shows the IDE's message.
          (with-current-buffer listing (revert-buffer))
          (quarn-test--feed "aNo references to Shape\n")
          (should (equal (car (last (quarn-test--messages)))
                         "Quarn: No references to Shape"))
          (kill-buffer listing)
          (kill-buffer "*quarn: hierarchy*")))
      (delete-other-windows))))

(ert-deftest quarn-test-listing-g-refreshes-in-place ()
  "`g' in a selected listing refills it where it is: the listing stays in
its window, the other window keeps its buffer, and point stays on the
same place, which moved two lines down; a place that is gone leaves
point on the line where it was."
  (quarn-test--with-files ((source "src/shape.h" quarn-test--source)
                           (old "ReferedBy-1.txt" "")
                           (new "ReferedBy-2.txt" "")
                           (moved "ReferedBy-3.txt" ""))
    (with-temp-file old
      (insert (format "-*- mode: grep -*-\nReferences\n%s:1: one\n%s:2: two\n%s:3: three\n"
                      source source source)))
    (with-temp-file new
      (insert (format (concat "-*- mode: grep -*-\nReferences\n%s:7: new\n%s:8: newer\n"
                              "%s:1: one\n%s:2: two\n%s:3: three\n")
                      source source source source source)))
    (with-temp-file moved
      (insert (format "-*- mode: grep -*-\nReferences\n%s:1: one\n%s:4: added\n%s:5: two\n"
                      source source source)))
    (quarn-test--with-bridge
      (delete-other-windows)
      (let ((origin (find-file-noselect source)))
        (pop-to-buffer-same-window origin)
        (goto-char (point-min))
        (search-forward "Sha")
        (quarn-referred-by)
        (quarn-test--feed (format "o%s\t0\t0\n" old))
        (let* ((listing (get-buffer "*quarn: referenced-by*"))
               (source-window (selected-window))
               (listing-window (get-buffer-window listing)))
          (should listing-window)
          (should-not (eq listing-window source-window))
          ;; C-x o, down to the second place, g.
          (select-window listing-window)
          (goto-char (point-min))
          (search-forward ":2: two")
          (beginning-of-line)
          (revert-buffer)
          (quarn-test--feed (format "o%s\t0\t0\n" new))
          (should (eq (selected-window) listing-window))
          (should (eq (window-buffer listing-window) listing))
          (should (eq (window-buffer source-window) origin))
          (should (= (length (window-list)) 2))
          (should (string-match-p "newer" (with-current-buffer listing (buffer-string))))
          (should (looking-at-p (regexp-quote (format "%s:2: two" source))))
          (should (= (window-point listing-window) (point)))
          ;; The place at point is gone from the next answer.
          (forward-line -2)
          (should (looking-at-p ".*:8: newer"))
          (let ((line (line-number-at-pos)))
            (revert-buffer)
            (quarn-test--feed (format "o%s\t0\t0\n" old))
            (should (eq (window-buffer source-window) origin))
            (should (eq (window-buffer listing-window) listing))
            (should (= (line-number-at-pos) line)))
          ;; The place at point moved within its file (lines were added
          ;; above it): point follows it.
          (should (looking-at-p (regexp-quote (format "%s:2: two" source))))
          (revert-buffer)
          (quarn-test--feed (format "o%s\t0\t0\n" moved))
          (should (looking-at-p (regexp-quote (format "%s:5: two" source))))
          (kill-buffer listing)))
      (delete-other-windows))))

(ert-deftest quarn-test-listings-can-go-to-xref ()
  "With `quarn-listings-in-xref' a listing fills xref's own list."
  (quarn-test--with-files ((source "src/shape.h" quarn-test--source)
                           (listing "refs.txt" ""))
    (with-temp-file listing
      (insert (quarn-test--listing source "-*- mode: grep -*-\nReferences\n")))
    (quarn-test--with-bridge
      (let ((quarn-listings-in-xref t))
        (delete-other-windows)
        (pop-to-buffer-same-window (find-file-noselect source))
        (goto-char (point-min))
        (search-forward "Sha")
        (quarn-referred-by)
        (quarn-test--feed (format "o%s\t0\t0\n" listing))
        (should-not (get-buffer "*quarn: referenced-by*"))
        (let ((xrefs (get-buffer "*xref*")))
          (should xrefs)
          (with-current-buffer xrefs
            (should (string-match-p "class Circle : public Shape" (buffer-string))))
          (kill-buffer xrefs))
        (delete-other-windows)))))

(ert-deftest quarn-test-listing-jumps-to-its-places ()
  "RET and `next-error' in a listing visit its places."
  (quarn-test--with-files ((source "src/shape.h" quarn-test--source)
                           (listing "refs.txt" ""))
    (with-temp-file listing
      (insert (quarn-test--listing source "Class hierarchy of Shape: 2 places\n")))
    (quarn-test--with-bridge
      (quarn-test--feed (format "o%s\t0\t0\n" listing))
      (delete-other-windows)
      (pop-to-buffer-same-window "*quarn: listing*")
      (progn
        (should (equal (mapcar (lambda (item)
                                 (let ((loc (xref-item-location item)))
                                   (list (xref-file-location-file loc)
                                         (xref-location-line loc)
                                         (xref-item-summary item))))
                               (quarn--listing-xrefs (current-buffer)))
                       `((,source 6 "class Circle : public Shape {")
                         (,source 1 "class Shape {"))))
        (goto-char (point-min))
        (forward-line 1)
        (compile-goto-error))
      (with-current-buffer (window-buffer)
        (should (equal (buffer-file-name) source))
        (should (= (line-number-at-pos (window-point)) 6)))
      (next-error)
      (with-current-buffer (window-buffer)
        (should (= (line-number-at-pos (window-point)) 1)))
      (kill-buffer "*quarn: listing*")
      (delete-other-windows))))

(ert-deftest quarn-test-listing-places-with-columns ()
  "Places written FILE:LINE:COLUMN: land on that column, the name the
place is about, and their text leaves the column out."
  (quarn-test--with-files ((source "src/shape.h" quarn-test--source)
                           (listing "refs.txt" ""))
    (with-temp-file listing
      (insert (format "-*- mode: quarn-listing; quarn-listing-kind: hierarchy -*-\n%s\n%s\n%s\n"
                      "Class hierarchy of Shape: 2 places"
                      (concat source ":6:7: class Circle : public Shape {")
                      (concat source ":3:18: virtual double area() const;"))))
    (quarn-test--with-bridge
      (quarn-test--feed (format "o%s\t0\t0\n" listing))
      (delete-other-windows)
      (pop-to-buffer-same-window "*quarn: hierarchy*")
      (should (equal (mapcar (lambda (item)
                               (let ((loc (xref-item-location item)))
                                 (list (xref-location-line loc)
                                       (xref-file-location-column loc)
                                       (xref-item-summary item))))
                             (quarn--listing-xrefs (current-buffer)))
                     '((6 6 "class Circle : public Shape {")
                       (3 17 "virtual double area() const;"))))
      (goto-char (point-min))
      (forward-line 1)
      (compile-goto-error)
      (with-current-buffer (window-buffer)
        (should (equal (buffer-file-name) source))
        (should (looking-at-p "Circle : public")))
      (next-error)
      (with-current-buffer (window-buffer)
        (should (looking-at-p "area() const")))
      (kill-buffer "*quarn: hierarchy*")
      (delete-other-windows))))

;;;; Xref

(ert-deftest quarn-test-xref-definition-comes-from-the-ide ()
  "The xref backend asks the IDE and waits for the place it names."
  (quarn-test--with-files ((from "from.cpp" quarn-test--source)
                           (to "to.h" quarn-test--source))
    (quarn-test--with-bridge
      (with-current-buffer (find-file-noselect from)
        (goto-char (point-min))
        (search-forward "Circ")
        (should (eq (quarn--xref-backend) 'quarn))
        (run-at-time 0.05 nil #'quarn-test--feed (format "O%s\t6\t1\n" to))
        (let* ((quarn-xref-timeout 30)
               (items (xref-backend-definitions
                       'quarn (xref-backend-identifier-at-point 'quarn))))
          (should (equal (quarn-test--sent-lines)
                         (list (concat "g" from "\t6:7\tCircle"))))
          (should (= (length items) 1))
          (let ((marker (xref-location-marker (xref-item-location (car items)))))
            (should (equal (buffer-file-name (marker-buffer marker)) to))
            (with-current-buffer (marker-buffer marker)
              (goto-char marker)
              (should (= (line-number-at-pos) 6))
              (should (looking-at-p "Circle"))))
          ;; The place was handed to xref, not shown by the filter.
          (should (equal (buffer-file-name (window-buffer)) nil)))))))

(ert-deftest quarn-test-xref-miss-ends-the-wait-at-once ()
  "An error line is the answer: no definition, without waiting longer."
  (quarn-test--with-files ((from "from.cpp" quarn-test--source))
    (quarn-test--with-bridge
      (with-current-buffer (find-file-noselect from)
        (goto-char (point-min))
        (search-forward "Shape")
        (run-at-time 0.05 nil #'quarn-test--feed "aNo definition of Shape found\n")
        (let ((quarn-xref-timeout 30)
              (start (float-time)))
          (should-not (xref-backend-definitions 'quarn "Shape"))
          (should (< (- (float-time) start) 5)))
        (should (member "Quarn: No definition of Shape found" (quarn-test--messages)))))))

(ert-deftest quarn-test-xref-choice-of-candidates ()
  "A listing of definitions while xref waits is xref's choice."
  (quarn-test--with-files ((from "from.cpp" quarn-test--source)
                           (listing "cands" ""))
    (with-temp-file listing
      (insert (quarn-test--listing
               from (concat "-*- mode: quarn-listing; quarn-listing-kind: definitions -*-\n"
                            "2 definitions of Shape\n"))))
    (quarn-test--with-bridge
      (with-current-buffer (find-file-noselect from)
        (goto-char (point-min))
        (search-forward "Shape")
        (run-at-time 0.05 nil #'quarn-test--feed (format "o%s\t0\t0\n" listing))
        (let ((quarn-xref-timeout 30))
          (should (equal (mapcar #'xref-item-summary
                                 (xref-backend-definitions 'quarn "Shape"))
                         '("class Circle : public Shape {" "class Shape {"))))
        (should-not (get-buffer "*quarn: definitions*"))))))

(ert-deftest quarn-test-xref-references-read-the-listing ()
  "References are the places of the listing that the IDE sends back."
  (quarn-test--with-files ((from "from.cpp" quarn-test--source)
                           (listing "refs" ""))
    (with-temp-file listing
      (insert (quarn-test--listing
               from "-*- mode: grep -*-\nReferences to Shape: 2 places\n")))
    (quarn-test--with-bridge
      (with-current-buffer (find-file-noselect from)
        (goto-char (point-min))
        (search-forward "Shape")
        (run-at-time 0.05 nil #'quarn-test--feed (format "o%s\t0\t0\n" listing))
        (let* ((quarn-xref-timeout 30)
               (items (xref-backend-references 'quarn "Shape")))
          (should (equal (quarn-test--sent-lines)
                         (list (concat "X" from "\t1:7\tShape"))))
          (should (equal (mapcar #'xref-item-summary items)
                         '("class Circle : public Shape {" "class Shape {"))))))))

(ert-deftest quarn-test-xref-backend-scope ()
  "The backend serves C and C++ file buffers under the project while
the bridge runs, and no other buffer."
  (quarn-test--with-files ((file "a.cpp" "x\n") (notes "notes.txt" "x\n")
                           (build "CMakeLists.txt" "x\n"))
    (with-current-buffer (find-file-noselect file)
      (c++-mode)
      (let ((quarn--connection nil))
        (should-not (quarn--xref-backend)))
      (quarn-test--with-bridge
        (should (eq (quarn--xref-backend) 'quarn))
        (let ((quarn-use-xref nil))
          (should-not (quarn--xref-backend)))
        (let ((quarn-project-directories (list (make-temp-name "/nowhere/"))))
          (should-not (quarn--xref-backend)))
        (let ((quarn-project-directories (list quarn-test--tmp)))
          (should (eq (quarn--xref-backend) 'quarn)))))
    (dolist (other (list notes build))
      (with-current-buffer (find-file-noselect other)
        (text-mode)
        (quarn-test--with-bridge
          (should-not (quarn--xref-backend))
          (should-not (eq (xref-find-backend) 'quarn))
          (let ((quarn-xref-modes t))
            (should (eq (quarn--xref-backend) 'quarn))))))
    (with-temp-buffer
      (c++-mode)
      (quarn-test--with-bridge
        (should-not (quarn--xref-backend))))))

;;;; Feedback and the events buffer

(ert-deftest quarn-test-confirmations-and-errors-are-shown ()
  "The bridge's status and error lines reach the echo area."
  (quarn-test--with-bridge
    (quarn-test--feed "ARe-read 12 files\n" "aNo definition of Foo found\n"
                      "ADisconnected from Quarn\n")
    (should (equal (quarn-test--messages)
                   '("Quarn: Re-read 12 files" "Quarn: No definition of Foo found"
                     "Disconnected from Quarn")))))

(ert-deftest quarn-test-events-buffer-logs-both-ways-and-is-capped ()
  "Every line is logged with its time and direction; old lines go."
  (let ((quarn-log-events t)
        (quarn-events-buffer-size 2000))
    (when (get-buffer "*quarn-events*") (kill-buffer "*quarn-events*"))
    (quarn-test--with-files ((file "a.cpp" quarn-test--source))
      (quarn-test--with-bridge
        (with-current-buffer (find-file-noselect file)
          (goto-char (point-min))
          (search-forward "Shape")
          (quarn-edit-symbol))
        (quarn-test--feed "aNo definition of Shape found\n")
        (with-current-buffer "*quarn-events*"
          (should (string-match-p
                   (concat "^[0-9:.]+ --> g" (regexp-quote file) "\t1:7\tShape\n"
                           "[0-9:.]+ <-- aNo definition of Shape found\n\\'")
                   (buffer-string))))
        (dotimes (i 200)
          (quarn-test--feed (format "AMessage %d\n" i)))
        (with-current-buffer "*quarn-events*"
          (should (<= (buffer-size) 2000))
          (should (string-match-p "\\`[0-9:.]+ <-- AMessage [0-9]+\n" (buffer-string)))
          (should (string-match-p "AMessage 199\n\\'" (buffer-string))))))
    (kill-buffer "*quarn-events*")))

(ert-deftest quarn-test-events-buffer-follows-its-end ()
  "A window of *quarn-events* whose point is at the end follows new
lines, as a shell buffer does; one whose point is elsewhere stays."
  (let ((quarn-log-events t))
    (when (get-buffer "*quarn-events*") (kill-buffer "*quarn-events*"))
    (quarn--log-event "---" "first")
    (delete-other-windows)
    (let* ((events (get-buffer "*quarn-events*"))
           (here (selected-window))
           (there (split-window)))
      (set-window-buffer there events)
      (with-current-buffer events (goto-char (point-max)))
      (set-window-point there (with-current-buffer events (point-max)))
      (quarn--log-event "<--" "second")
      (with-current-buffer events
        (should (= (window-point there) (point-max)))
        (should (= (point) (point-max))))
      ;; Point moved up: it stays where it is.
      (set-window-point there 1)
      (quarn--log-event "<--" "third")
      (should (= (window-point there) 1))
      ;; Selected, with point at the end.
      (select-window there)
      (goto-char (point-max))
      (quarn--log-event "<--" "fourth")
      (should (= (point) (point-max)))
      (should (looking-back "fourth\n" nil))
      (select-window here)
      (delete-other-windows)
      (kill-buffer events))))

(ert-deftest quarn-test-listing-names-files-within-the-project ()
  "A listing shows file names relative to the project, and visits them
by the absolute names that the IDE gave."
  (quarn-test--with-files ((source "src/shape.h" quarn-test--source)
                           (listing "refs.txt" ""))
    (with-temp-file listing
      (insert (quarn-test--listing source "-*- mode: grep -*-\nReferences\n")))
    (quarn-test--with-bridge
      (let ((quarn-project-directories (list quarn-test--tmp)))
        (delete-other-windows)
        (pop-to-buffer-same-window (find-file-noselect source))
        (goto-char (point-min))
        (search-forward "Sha")
        (quarn-referred-by)
        (quarn-test--feed (format "o%s\t0\t0\n" listing))
        (with-current-buffer "*quarn: referenced-by*"
          (goto-char (point-min))
          (forward-line 1)
          (should (looking-at-p (regexp-quote (concat source ":6:"))))
          (should (equal (get-text-property (point) 'display) "src/shape.h"))
          (should (equal (next-single-property-change (point) 'display)
                         (+ (point) (length source))))
          (compile-goto-error))
        (should (equal (buffer-file-name (window-buffer)) source))
        (should (= (line-number-at-pos (window-point)) 6))
        (kill-buffer "*quarn: referenced-by*")
        (delete-other-windows)))))

;;;; The mode with a scripted bridge

(defun quarn-test--wait-until (predicate seconds)
  "Wait at most SECONDS for PREDICATE to return non-nil; return its value."
  (let ((deadline (+ (float-time) seconds))
        value)
    (while (and (not (setq value (funcall predicate)))
                (< (float-time) deadline))
      (accept-process-output nil 0.05))
    value))

(defun quarn-test--wait-with-events (predicate seconds)
  "Like `quarn-test--wait-until', but file notifications are handled too.
They come as events, which only reading events carries out."
  (let ((deadline (+ (float-time) seconds))
        value)
    (while (and (not (setq value (funcall predicate)))
                (< (float-time) deadline))
      (read-event nil nil 0.05))
    value))

(defun quarn-test--end-bridges ()
  "End every bridge process that is still running."
  (dolist (conn (list quarn--connection quarn--ending))
    (let ((proc (and conn (quarn--connection-process conn))))
      (when (and proc (process-live-p proc))
        (delete-process proc)))))

(defmacro quarn-test--with-script-bridge (script &rest body)
  "Run BODY with `quarn-program' a shell running SCRIPT.
The mode is turned off and the process ended afterwards."
  (declare (indent 1) (debug t))
  `(let ((quarn-program "sh")
         (quarn-program-args (list "-c" ,script))
         (quarn-session nil)
         (quarn-check-session-files nil)
         (quarn-auto-reconnect nil)
         (quarn-test--messages nil)
         (quarn--connection nil)
         (quarn--ending nil))
     (unwind-protect
         (cl-letf (((symbol-function 'message)
                    (lambda (format &rest args)
                      (when format
                        (push (apply #'format-message format args)
                              quarn-test--messages)))))
           ,@body)
       (when quarn-mode (quarn-mode -1))
       (quarn-test--end-bridges)
       (quarn--cancel-retry))))

(defun quarn-test--ending-script (script)
  "Return SCRIPT for a bridge that ends by itself without reading its input.
A reader of its input stays behind until Emacs closes the pipe, as a
real bridge's input stays open until it exits: a batch Emacs that
writes into a pipe nobody reads is ended by SIGPIPE, where an
interactive one signals an error."
  (concat "exec 3<&0; cat <&3 >/dev/null 2>&1 & exec 3<&-; " script))

(defun quarn-test--echo-script (out &optional quit-delay)
  "Return a bridge script that connects and writes its input lines to OUT.
It quits on \"q\" after QUIT-DELAY seconds, or at the end of its input."
  (format "printf '|\\t|\\nAConnecting to Quarn... Done\\n'
while IFS= read -r line; do
  printf '%%s\\n' \"$line\" >> '%s'
  case \"$line\" in q*) sleep %s; exit 0;; esac
done" out (or quit-delay 0)))

(ert-deftest quarn-test-mode-runs-the-bridge ()
  "The mode starts the bridge, switches its separator, sends, and quits."
  (quarn-test--with-files ((file "with space/m.cpp" quarn-test--source)
                           (out "out" ""))
    (quarn-test--with-script-bridge (quarn-test--echo-script out)
      (quarn-mode 1)
      (should (memq #'quarn--after-save after-save-hook))
      (should (quarn-test--wait-until (lambda () (eq (quarn--state) 'connected)) 10))
      (let ((lighter (cadr (assq 'quarn-mode minor-mode-alist))))
        (should (eq (car lighter) :eval))
        (should (equal (eval (cadr lighter) t) " Quarn")))
      (with-current-buffer (find-file-noselect file)
        (goto-char (point-min))
        (search-forward "Circle")
        (quarn-edit-symbol))
      (let ((proc (quarn--process)))
        (quarn-mode -1)
        (should (quarn-test--wait-until (lambda () (not (process-live-p proc))) 5))
        (should (= (process-exit-status proc) 0)))
      (should-not (memq #'quarn--after-save after-save-hook))
      (should (equal (with-temp-buffer
                       (insert-file-contents out)
                       (split-string (buffer-string) "\n" t))
                     (list "|\t|" (concat "g" file "\t6:7\tCircle") "q")))
      (should (quarn-test--wait-until
               (lambda () (member "Quarn: the bridge ended" (quarn-test--messages)))
               10)))))

(ert-deftest quarn-test-turning-the-mode-off-never-waits ()
  "Off returns at once although the bridge takes a while to quit; the
bridge is gone soon after, and one that never quits is ended."
  (dolist (case '((1 2) (600 4)))
    (quarn-test--with-files ((out "out" ""))
      (quarn-test--with-script-bridge (quarn-test--echo-script out (car case))
        (let ((quarn-stop-timeout 1))
          (quarn-mode 1)
          (should (quarn-test--wait-until (lambda () (eq (quarn--state) 'connected)) 10))
          (let ((proc (quarn--process))
                (start (float-time)))
            (quarn-mode -1)
            (should (< (- (float-time) start) 0.05))
            (should (process-live-p proc))
            (should (quarn-test--wait-until (lambda () (not (process-live-p proc)))
                                            (cadr case)))))))))

(ert-deftest quarn-test-mode-reports-why-the-bridge-ended ()
  "When the bridge ends by itself the mode goes off and says why."
  (dolist (case
           '(("printf '|\\t|\\naCannot connect to Quarn (timeout)\\n'; exit 3"
              "Quarn: the bridge ended with status 3: Cannot connect to Quarn (timeout)")
             ("printf '|\\t|\\nAConnecting to Quarn... Done\\nADisconnected from Quarn\\n'"
              "Quarn: the bridge ended: the IDE session ended")
             ;; An error about a request is no reason for the end.
             ("printf '|\\t|\\nAConnecting to Quarn... Done\\naNo definition of Foo found\\n'"
              "Quarn: the bridge ended: the connection to the IDE was lost")
             ("printf '|\\t|\\nAConnecting to Quarn... Done\\n'; exit 4"
              "Quarn: the bridge ended with status 4: the connection to the IDE was lost; see buffer *quarn-log*")))
    (quarn-test--with-script-bridge (quarn-test--ending-script (car case))
      (quarn-mode 1)
      (should (quarn-test--wait-until (lambda () (not quarn-mode)) 10))
      (should (member (cadr case) (quarn-test--messages)))
      (should-not (memq #'quarn--xref-backend (default-value 'xref-backend-functions))))))

(ert-deftest quarn-test-a-write-to-an-ended-bridge-loses-no-output ()
  "A line written to a bridge that has just ended is lost without an error
message, and the bridge's last lines still say why it ended."
  (quarn-test--with-script-bridge
      (quarn-test--ending-script
       "printf '|\\t|\\naCannot connect to Quarn (timeout)\\n'; exit 3")
    ;; What an interactive Emacs signals for a pipe whose reader has gone.
    (cl-letf (((symbol-function 'process-send-string)
               (lambda (process _string)
                 (error "Process %s no longer connected to pipe; closed it"
                        (process-name process)))))
      (quarn-mode 1)
      (should (quarn-test--wait-until (lambda () (not quarn-mode)) 10))
      (should (member "Quarn: the bridge ended with status 3: Cannot connect to Quarn (timeout)"
                      (quarn-test--messages)))
      (should-not (seq-find (lambda (text) (string-prefix-p "Quarn: cannot carry out" text))
                            (quarn-test--messages))))))

(ert-deftest quarn-test-a-second-emacs-is-told-plainly ()
  "A registration refused for another editor says so and ends the mode."
  (quarn-test--with-script-bridge
      (quarn-test--ending-script
       (concat "printf '|\\t|\\nAConnecting to Quarn...\\n"
               "aAnother editor is registered with session demo\\n"
               "aCannot connect to Quarn\\n'"))
    (let ((quarn-auto-reconnect 3))
      (quarn-mode 1)
      (should (quarn-test--wait-until (lambda () (not quarn-mode)) 10))
      (should (member "Quarn: another Emacs is connected to session demo; quarn-mode is off"
                      (quarn-test--messages)))
      (should-not quarn--retry-timer))))

(ert-deftest quarn-test-no-session-is-said-at-once ()
  "Without any IDE session file the mode says so and stays off."
  (let* ((tmp (make-temp-file "quarn-no-session" t))
         (process-environment (cons (concat "TMPDIR=" tmp) process-environment)))
    (unwind-protect
        (quarn-test--with-script-bridge "exit 0"
          (let ((quarn-check-session-files t))
            (should-error (quarn-mode 1) :type 'user-error)
            (should-not quarn-mode)
            (should-not quarn--connection)
            (let ((quarn-auto-reconnect 2))
              (quarn-mode 1)
              (should quarn-mode)
              (should quarn--retry-timer)
              (should (equal (substring-no-properties (quarn--lighter)) " Quarn:retrying"))
              (quarn-mode -1)
              (should-not quarn--retry-timer))))
      (delete-directory tmp t))))

(ert-deftest quarn-test-reconnect-waits-for-the-old-bridge ()
  "Reconnecting starts a new bridge once the old one has ended."
  (quarn-test--with-files ((out "out" ""))
    (quarn-test--with-script-bridge (quarn-test--echo-script out 0.3)
      (quarn-mode 1)
      (should (quarn-test--wait-until (lambda () (eq (quarn--state) 'connected)) 10))
      (let ((old (quarn--process)))
        (quarn-reconnect)
        (should (eq (quarn--state) 'reconnecting))
        (should (quarn-test--wait-until
                 (lambda () (and (not (process-live-p old)) (eq (quarn--state) 'connected)))
                 10))
        (should quarn-mode)
        (should-not (eq (quarn--process) old))
        ;; The new bridge says it is connected before it reads its input.
        (should (quarn-test--wait-until
                 (lambda () (equal (with-temp-buffer
                                     (insert-file-contents out)
                                     (split-string (buffer-string) "\n" t))
                                   '("|\t|" "q" "|\t|")))
                 10))))))

(defun quarn-test--write-session (tmp session port)
  "Write the session file of SESSION with PORT under the TMPDIR TMP.
Written beside and renamed, as an IDE does; return its name."
  (let* ((dir (expand-file-name
               (concat ".quarndir4/" (user-login-name (user-uid)) "/IAC/" session)
               tmp))
         (file (expand-file-name "quarn" dir))
         (temp (expand-file-name ".quarn-new" dir)))
    (make-directory dir t)
    (with-temp-file temp (insert (format "%d\n" port)))
    (rename-file temp file t)
    file))

(defmacro quarn-test--with-session-bridge (&rest body)
  "Run BODY with the mode set to start a scripted bridge in a TMPDIR of its own.
The IDE session `demo' has its file, `session' in BODY, under the
TMPDIR `tmp'.  The bridge writes its arguments to the file `out',
fails to connect while the file `fail' is there, and ends as when
the IDE session ends on the command P; when it ends by itself, a
reader of its input stays behind, as with `quarn-test--ending-script'.
`file' is a C++ file."
  (declare (indent 0) (debug t))
  `(let* ((tmp (make-temp-file "quarn-wait" t))
          (process-environment (cons (concat "TMPDIR=" tmp) process-environment))
          (bridge (expand-file-name "bridge" tmp))
          (out (expand-file-name "out" tmp))
          (fail (expand-file-name "fail" tmp))
          (session (quarn-test--write-session tmp "demo" 4711)))
     (with-temp-file bridge
       (insert (format "#!/bin/sh
exec 3<&0
printf 'start %%s\\n' \"$*\" >> '%s'
printf '|\\t|\\n'
if [ -e '%s' ]; then printf 'aCannot connect to Quarn (timeout)\\n'; cat <&3 >/dev/null 2>&1 & exit 1; fi
printf 'AConnecting to Quarn... Done\\n'
while IFS= read -r line; do
  case \"$line\" in P*) printf 'ADisconnected from Quarn\\n'; cat <&3 >/dev/null 2>&1 & exit 0;; q*) exit 0;; esac
done" out fail)))
     (set-file-modes bridge #o700)
     (unwind-protect
         (quarn-test--with-files ((file "m.cpp" quarn-test--source))
           (quarn-test--with-script-bridge ""
             (setq quarn-program bridge
                   quarn-program-args nil
                   quarn-check-session-files t
                   quarn-auto-reconnect t)
             ,@body))
       (delete-directory tmp t))))

(ert-deftest quarn-test-mode-waits-for-the-ide-and-comes-back ()
  "When the IDE session ends, the mode stays on and waits, says so in the
mode line, to commands and to M-. in one line (or leaves M-. to the next
backend), and connects by itself to the session of the same id once it
is back; a bridge that then cannot connect leaves it waiting again."
  (quarn-test--with-session-bridge
    (with-current-buffer (find-file-noselect file)
      (c++-mode)
      (goto-char (point-min))
      (search-forward "Circ")
      ;; The bridge's own file tells which session it joined.
      (with-temp-file (expand-file-name "../ExternalEditor" session))
      (quarn-mode 1)
      (should (quarn-test--wait-until (lambda () (eq (quarn--state) 'connected)) 10))
      (should (equal (quarn--connection-session quarn--connection) "demo"))
      ;; The IDE ends: its file goes, the bridge ends.
      (delete-file session)
      (quarn-retrieve-all)
      (should (quarn-test--wait-with-events (lambda () (eq (quarn--state) 'waiting)) 10))
      (should quarn-mode)
      (should (equal (substring-no-properties (quarn--lighter)) " Quarn:waiting"))
      (should (string-match-p
               "\\`Quarn: the bridge ended: the IDE session ended; waiting for the IDE session demo to come back (.* connects now)\\'"
               (car quarn-test--messages)))
      (dolist (ask (list #'quarn-edit-symbol
                         (lambda () (xref-find-definitions "Circle"))))
        (let ((text (cadr (should-error (funcall ask) :type 'user-error))))
          (should (string-match-p "\\`Quarn: waiting for the IDE session demo" text))
          (should-not (string-match-p "\n" text))))
      (let ((quarn-xref-while-waiting 'next))
        (should-not (quarn--xref-backend)))
      ;; C-c q Q without a session to join says so and goes on waiting.
      (quarn-reconnect)
      (should (equal (car quarn-test--messages)
                     "Quarn: no IDE session demo yet; still waiting for it"))
      (should (eq (quarn--state) 'waiting))
      ;; The system tells when files change: nothing looks meanwhile.
      (should (quarn--wait-watches quarn--waiting))
      (should-not (quarn--wait-timer quarn--waiting))
      ;; The IDE removes the folders it made: the watch goes to what
      ;; is left, quietly.
      (let ((shown (length quarn-test--messages)))
        (delete-directory (expand-file-name ".quarndir4" tmp) t)
        (should (quarn-test--wait-with-events
                 (lambda () (equal (mapcar #'car (quarn--wait-watches quarn--waiting))
                                   (list (directory-file-name tmp))))
                 10))
        (should (= (length quarn-test--messages) shown)))
      ;; A session of another id is not joined (see the bridges started).
      (quarn-test--write-session tmp "other" 4712)
      ;; The same id again: the mode joins it by itself, that session only.
      (quarn-test--write-session tmp "demo" 4713)
      (should (quarn-test--wait-with-events
               (lambda () (eq (quarn--state) 'connected)) 10))
      (should-not quarn--waiting)
      (should (equal (mapcar (lambda (line)
                               (string-match-p "--session=demo" line))
                             (with-temp-buffer
                               (insert-file-contents out)
                               (split-string (buffer-string) "\n" t)))
                     '(nil 6)))
      ;; The next time the IDE comes back, the bridge cannot connect:
      ;; the mode waits again, for the next session file.
      (quarn-retrieve-all)
      (should (quarn-test--wait-with-events (lambda () (eq (quarn--state) 'waiting)) 10))
      (with-temp-file fail)
      (quarn-test--write-session tmp "demo" 4714)
      (should (quarn-test--wait-with-events
               (lambda () (member "Quarn: the bridge ended with status 1: Cannot connect to Quarn (timeout); waiting for the IDE session demo to come back (M-x quarn-reconnect connects now)"
                                  (quarn-test--messages)))
               10))
      (should (eq (quarn--state) 'waiting))
      (delete-file fail)
      (quarn-test--write-session tmp "demo" 4715)
      (should (quarn-test--wait-with-events
               (lambda () (eq (quarn--state) 'connected)) 10))
      ;; The bridge ends although the session file stays (the IDE still
      ;; runs): only C-c q Q connects again.
      (quarn-retrieve-all)
      (should (quarn-test--wait-with-events (lambda () (eq (quarn--state) 'waiting)) 10))
      (quarn-reconnect)
      (should (quarn-test--wait-with-events
               (lambda () (eq (quarn--state) 'connected)) 10))
      ;; C-c q q ends the wait and the mode.
      (quarn-retrieve-all)
      (should (quarn-test--wait-with-events (lambda () (eq (quarn--state) 'waiting)) 10))
      (quarn-quit)
      (should-not quarn-mode)
      (should-not quarn--waiting)
      (should (eq (quarn--state) 'stopped)))))

(ert-deftest quarn-test-waiting-without-file-notifications ()
  "Where the system cannot tell when files change, the wait looks every
second instead, and still joins the session once it is back."
  (quarn-test--with-session-bridge
    (cl-letf (((symbol-function 'file-notify-add-watch)
               (lambda (&rest _) (signal 'file-notify-error '("No file notification package")))))
      (quarn-mode 1)
      (should (quarn-test--wait-until (lambda () (eq (quarn--state) 'connected)) 10))
      (delete-file session)
      (with-current-buffer (find-file-noselect file)
        (quarn-retrieve-all))
      (should (quarn-test--wait-with-events (lambda () (eq (quarn--state) 'waiting)) 10))
      (should (quarn--wait-timer quarn--waiting))
      (should-not (quarn--wait-watches quarn--waiting))
      (quarn-test--write-session tmp "demo" 4712)
      (should (quarn-test--wait-with-events (lambda () (eq (quarn--state) 'connected)) 10))
      (should-not quarn--waiting))))

(ert-deftest quarn-test-mode-needs-the-program ()
  "A missing bridge program is reported and the mode stays off."
  (let ((quarn-program "quarn-test-no-such-program")
        (quarn-check-session-files nil)
        (quarn--connection nil))
    (should-error (quarn-mode 1) :type 'user-error)
    (should-not quarn-mode)
    (should-not (memq #'quarn--after-save after-save-hook))))

;;;; With the real bridge and the stand-in IDE

(defun quarn-test--source-dir ()
  "Return the project's source folder."
  (or (getenv "QUARN_TEST_SOURCE_DIR")
      (expand-file-name "../.." quarn-test--dir)))

(defun quarn-test--bridge-program ()
  "Return the built bridge program, or nil."
  (let ((program (expand-file-name
                  "quarnemacs"
                  (or (getenv "QUARN_BIN_DIR")
                      (expand-file-name "build/bin" (quarn-test--source-dir))))))
    (and (file-executable-p program) program)))

(defvar quarn-test--ide-script nil "The stand-in IDE's script in a real test.")
(defvar quarn-test--ide-session nil "The stand-in IDE's session in a real test.")
(defvar quarn-test--project nil "The project folder of a real test.")

(defun quarn-test--start-ide ()
  "Start the stand-in IDE on the sample project; return its process."
  (let ((ide (make-process
              :name "quarn-test-ide"
              :command (list "/usr/bin/python3" quarn-test--ide-script
                             "--session" quarn-test--ide-session
                             "--project" quarn-test--project
                             "--poll-interval" "0.05" "--bridge-timeout" "5")
              :connection-type 'pipe :noquery t
              :buffer (generate-new-buffer " *quarn-test-ide*"))))
    (unless (quarn-test--wait-until
             (lambda () (with-current-buffer (process-buffer ide)
                          (string-match-p "\"event\": \"ready\"" (buffer-string))))
             20)
      (error "The stand-in IDE did not start"))
    ide))

(defun quarn-test--stop-ide (ide)
  "Stop the stand-in IDE process IDE, by its process."
  (when (process-live-p ide)
    (signal-process ide 'TERM)
    (quarn-test--wait-until (lambda () (not (process-live-p ide))) 5)
    (when (process-live-p ide) (delete-process ide)))
  (kill-buffer (process-buffer ide)))

(defun quarn-test--ctl (method &rest args)
  "Call METHOD of the stand-in IDE's control interface with ARGS, as JSON."
  (with-temp-buffer
    (unless (eql 0 (apply #'call-process "/usr/bin/python3" nil '(t nil) nil
                          quarn-test--ide-script "ctl" "--session"
                          quarn-test--ide-session method (mapcar #'json-encode args)))
      (error "Control call %s failed: %s" method (buffer-string)))
    (goto-char (point-min))
    (let ((json-object-type 'alist) (json-array-type 'list) (json-key-type 'string))
      (json-read))))

(defun quarn-test--call-with-ide (function)
  "Call FUNCTION with the IDE process, the mode on and connected.
The stand-in IDE runs on the sample project with a TMPDIR of its
own; everything started is stopped afterwards."
  (require 'json)
  (let* ((bridge (quarn-test--bridge-program))
         (source (quarn-test--source-dir))
         (quarn-test--ide-script (expand-file-name "ide/quarn-ide" source))
         (quarn-test--project (expand-file-name "examples/shapes" source))
         (quarn-test--ide-session (format "quarn-test-%d" (emacs-pid)))
         (tmpdir (make-temp-file "quarn-e2e" t))
         (process-environment (append (list (concat "TMPDIR=" tmpdir)
                                            "PYTHONDONTWRITEBYTECODE=1")
                                      process-environment))
         (ide nil))
    (unwind-protect
        (progn
          (unless (and bridge (file-exists-p quarn-test--ide-script)
                       (file-directory-p quarn-test--project)
                       (file-executable-p "/usr/bin/python3")
                       (executable-find "ctags"))
            (ert-skip "needs build/bin/quarnemacs, ide/quarn-ide, ctags and examples/shapes"))
          (setq ide (quarn-test--start-ide))
          (quarn-test--with-script-bridge ""
            (setq quarn-program bridge
                  quarn-program-args nil
                  quarn-session quarn-test--ide-session
                  quarn-check-session-files t)
            (quarn-mode 1)
            (unless (quarn-test--wait-until (lambda () (eq (quarn--state) 'connected)) 20)
              (error "The bridge did not connect: %s" (quarn-test--messages)))
            (funcall function (lambda () ide) (lambda (new) (setq ide new)))))
      (when ide (quarn-test--stop-ide ide))
      (dolist (buffer (buffer-list))
        (let ((file (buffer-file-name buffer)))
          (when (and file (string-prefix-p (file-name-as-directory quarn-test--project)
                                           file))
            (with-current-buffer buffer (set-buffer-modified-p nil))
            (kill-buffer buffer))))
      (delete-directory tmpdir t))))

(defmacro quarn-test--with-ide (&rest body)
  "Run BODY with the stand-in IDE running and the mode connected to it.
In BODY, (funcall ide) is the IDE's process and (funcall set-ide P)
records a new one."
  (declare (indent 0) (debug t))
  `(quarn-test--call-with-ide (lambda (ide set-ide) (ignore ide set-ide) ,@body)))

(defun quarn-test--visit-at (file regexp)
  "Show the sample project's FILE, point at group 1 of REGEXP."
  (pop-to-buffer-same-window
   (find-file-noselect (expand-file-name file quarn-test--project)))
  (goto-char (point-min))
  (re-search-forward regexp)
  (goto-char (match-beginning 1))
  (current-buffer))

(ert-deftest quarn-test-real-jump-lands-on-the-name ()
  "A jump through the bridge and the IDE puts point on the name asked for."
  (quarn-test--with-ide
    (let ((xref--marker-ring (make-ring 4)))
      (delete-other-windows)
      (quarn-test--visit-at "main.cpp" "shapes::\\(Circle\\)")
      (quarn-edit-symbol)
      (should (quarn-test--wait-until
               (lambda () (equal (file-name-nondirectory
                                  (or (buffer-file-name (window-buffer)) ""))
                                 "circle.h"))
               10))
      (with-current-buffer (window-buffer)
        (should (looking-at-p "Circle\\_>"))
        (save-excursion
          (beginning-of-line)
          (should (looking-at-p "[ \t]*class +Circle"))))
      (should-not (ring-empty-p xref--marker-ring)))))

(ert-deftest quarn-test-real-each-answer-reaches-its-own-request ()
  "A jump answered late, then at once a refused retrieval, a miss and a jump
by xref, with the IDE showing a place of its own in between: each answer
reaches the request it belongs to and nothing is shown unasked."
  (quarn-test--with-ide
    (quarn-test--ctl "script" "@CallD EditSymbolEE" '((delay . 0.4)) 1)
    (quarn-test--ctl "script" "@CallD RetrieveCurFileEE"
                     '((status . :json-false) (values . ["Not now"])) 1)
    (delete-other-windows)
    (let ((origin (quarn-test--visit-at "main.cpp" "shapes::\\(Circle\\)"))
          miss)
      (quarn-edit-symbol)
      (quarn-retrieve-file)
      (setq miss (quarn--send-command ?g 'symbol "NoSuchShape"))
      (setf (quarn--request-xref miss) t)
      ;; The jump lands where it was asked, in the selected window.
      (should (quarn-test--wait-until
               (lambda () (equal (file-name-nondirectory
                                  (or (buffer-file-name (window-buffer)) ""))
                                 "circle.h"))
               10))
      (should (quarn-test--wait-until (lambda () (quarn--request-answered miss)) 10))
      (should (equal (car (quarn--request-answer miss)) 'miss))
      (should (string-match-p "NoSuchShape" (cdr (quarn--request-answer miss))))
      (should (member "Quarn: Not now" (quarn-test--messages)))
      (should-not quarn--late-place)
      ;; Back where the user was, a definition by xref between the IDE's own
      ;; showing of a file and nothing else.
      (pop-to-buffer-same-window origin)
      (let ((pip (quarn-test--ctl "file_id" (expand-file-name "rectangle.h" quarn-test--project))))
        (quarn-test--ctl "call_bridge" "CallAction"
                         (vector "ShowFileAt" "|Quarn" "" (vector `((PIP . ,pip) (Line . 3)))))
        (should (quarn-test--wait-until
                 (lambda () (equal (file-name-nondirectory
                                    (or (buffer-file-name (window-buffer)) ""))
                                   "rectangle.h"))
                 10)))
      (pop-to-buffer-same-window origin)
      (let ((items (let ((quarn-xref-timeout 10))
                     (xref-backend-definitions 'quarn "shapes::Circle"))))
        (should (= (length items) 1))
        (should (equal (file-name-nondirectory
                        (buffer-file-name
                         (marker-buffer (xref-location-marker (xref-item-location (car items))))))
                       "circle.h")))
      (should (eq (window-buffer) origin)))))

(ert-deftest quarn-test-real-base-class-lands-on-its-name ()
  "The base class of `Circle' through the bridge and the IDE: point on
`Shape' in its class head."
  (quarn-test--with-ide
    (delete-other-windows)
    (quarn-test--visit-at "circle.h" "class \\(Circle\\)")
    (quarn-edit-base-class)
    (should (quarn-test--wait-until
             (lambda () (equal (file-name-nondirectory
                                (or (buffer-file-name (window-buffer)) ""))
                               "shape.h"))
             10))
    (with-current-buffer (window-buffer)
      (should (looking-at-p "Shape\\_>"))
      (should (looking-back "class +" (line-beginning-position))))))

(ert-deftest quarn-test-real-partner-of-nothing-switches-the-file ()
  "The partner with nothing at point goes from a source file to its
header and back."
  (quarn-test--with-ide
    (delete-other-windows)
    (dolist (case '(("circle.cpp" "circle.h") ("circle.h" "circle.cpp")))
      (quarn-test--visit-at (car case) "\n\\(\\)\n")
      (should-not (quarn--selection))
      (quarn-edit-partner)
      (should (quarn-test--wait-until
               (lambda () (equal (file-name-nondirectory
                                  (or (buffer-file-name (window-buffer)) ""))
                                 (cadr case)))
               10)))))

(ert-deftest quarn-test-real-late-answers-stay-out-of-the-way ()
  "With the IDE slow to answer: after C-g during M-., and after moving
to another buffer, the answer changes no window or buffer."
  (quarn-test--with-ide
    (quarn-test--ctl "script" "GetFileAttributes" '((delay . 1.5)) 0)
    (dolist (how '(quit moved))
      (setq quarn--late-place nil)
      (delete-other-windows)
      (let ((origin (quarn-test--visit-at "main.cpp" "shapes::\\(Circle\\)"))
            (other (get-buffer-create "quarn-test-typing")))
        (pcase how
          ('quit
           (let ((quarn-xref-timeout 30)
                 (timer (run-at-time 0.3 nil (lambda () (setq quit-flag t)))))
             (should (eq 'quit (condition-case nil
                                   (progn (xref-backend-definitions 'quarn "Circle")
                                          'answered)
                                 (quit 'quit))))
             (cancel-timer timer)))
          ('moved (quarn-edit-symbol)))
        (pop-to-buffer-same-window other)
        (insert "typing on")
        (should (quarn-test--wait-until (lambda () quarn--late-place) 10))
        (should (eq (window-buffer) other))
        (should (eq (current-buffer) other))
        (should (eq (length (window-list)) 1))
        (should-not (quarn-test--modified-file-buffers))
        (should (cl-some (lambda (m) (string-match-p "\\`Quarn: the answer is at circle\\.h:[0-9]+ — " m))
                         (quarn-test--messages)))
        (should (buffer-live-p origin))
        (kill-buffer other)))))

(ert-deftest quarn-test-real-several-definitions-are-a-choice ()
  "A name defined in several places comes back as xref's choice, and
as the definitions listing for a command."
  (quarn-test--with-ide
    (delete-other-windows)
    (let ((origin (quarn-test--visit-at "main.cpp" "\\(main\\)"))
          (quarn-xref-timeout 20))
      (let ((items (xref-backend-definitions 'quarn "area")))
        (should (> (length items) 1))
        (should (cl-every (lambda (item)
                            (string-match-p "area" (xref-item-summary item)))
                          items)))
      (when (get-buffer "*quarn: definitions*")
        (kill-buffer "*quarn: definitions*"))
      (quarn--send-command ?g 'symbol "area")
      (should (quarn-test--wait-until (lambda () (get-buffer "*quarn: definitions*")) 10))
      (should (eq (window-buffer) origin))
      (should (get-buffer-window "*quarn: definitions*"))
      (kill-buffer "*quarn: definitions*"))))

(ert-deftest quarn-test-real-the-place-of-the-name-decides ()
  "A member called through a pointer goes straight to the pointer's class:
the command carries the place of the name, which the IDE asks for."
  (quarn-test--with-ide
    (delete-other-windows)
    (quarn-test--visit-at "geometry.cpp" "shape->\\(area\\)")
    (let ((items (let ((quarn-xref-timeout 20))
                   (xref-backend-definitions 'quarn (xref-backend-identifier-at-point 'quarn)))))
      (should (= (length items) 1))
      (let ((marker (xref-location-marker (xref-item-location (car items)))))
        (should (equal (file-name-nondirectory (buffer-file-name (marker-buffer marker)))
                       "shape.h"))
        (with-current-buffer (marker-buffer marker)
          (goto-char marker)
          (should (looking-at-p "area\\_>")))))
    (should (member "GetEditorPlace"
                    (mapcar (lambda (call) (cadr (assoc "params" call)))
                            (quarn-test--ctl "bridge_calls"))))))

(ert-deftest quarn-test-real-miss-is-said-at-once ()
  "A name the IDE cannot find: xref stops waiting at once, a command
shows the IDE's reason."
  (quarn-test--with-ide
    (quarn-test--ctl "script" "@CallD"
                     '((status . :json-false) (values . ("No definition of Nowhere found")))
                     0)
    (quarn-test--visit-at "main.cpp" "\\(main\\)")
    (let ((quarn-xref-timeout 30)
          (start (float-time)))
      (should (equal (cadr (should-error (xref-find-definitions "Nowhere")
                                         :type 'user-error))
                     "No definitions found for: Nowhere"))
      (should (< (- (float-time) start) 5)))
    (setq quarn-test--messages nil)
    (quarn-edit-symbol)
    (should (quarn-test--wait-until
             (lambda () (member "Quarn: No definition of Nowhere found"
                                (quarn-test--messages)))
             10))))

(ert-deftest quarn-test-real-listing-buffer-and-asking-again ()
  "References come in one buffer beside the source, asked again by g."
  (quarn-test--with-ide
    (delete-other-windows)
    (dolist (buffer (buffer-list))
      (when (string-prefix-p "*quarn: " (buffer-name buffer))
        (kill-buffer buffer)))
    (let ((origin (quarn-test--visit-at "main.cpp" "shapes::\\(clampLength\\)"))
          (quarn-project-directories (list quarn-test--project))
          listing)
      (dotimes (_ 2)
        (let ((before (length (quarn-test--ctl "calls" 0 "@CallD"))))
          (quarn-referred-by)
          (should (quarn-test--wait-until
                   (lambda () (setq listing (get-buffer "*quarn: referenced-by*")))
                   10))
          (should (= (length (quarn-test--ctl "wait_for" "@CallD" (1+ before) 10 0))
                     (1+ before)))))
      (should (quarn-test--wait-until
               (lambda () (with-current-buffer listing
                            (quarn--listing-xrefs listing)))
               10))
      (should (eq (window-buffer) origin))
      (should (get-buffer-window listing))
      ;; Its places show names within the project, and visit the files.
      (with-current-buffer listing
        (goto-char (point-min))
        (while (re-search-forward quarn--listing-regexp nil t)
          (let ((file (match-string 1)))
            (should (file-name-absolute-p file))
            (should (equal (get-text-property (match-beginning 1) 'display)
                           (file-relative-name file quarn-test--project))))))
      (should (equal (cl-remove-if-not
                      (lambda (b) (string-prefix-p "*quarn: " (buffer-name b)))
                      (buffer-list))
                     (list listing)))
      ;; The IDE's listing files, in its TMPDIR, are never visited.
      (should-not (cl-find-if (lambda (b)
                                (let ((file (buffer-file-name b)))
                                  (and file (string-prefix-p (getenv "TMPDIR") file))))
                              (buffer-list)))
      ;; g asks the IDE again and fills the same buffer.
      (let ((before (length (quarn-test--ctl "calls" 0 "@CallD"))))
        (with-current-buffer listing
          (let ((inhibit-read-only t)) (erase-buffer))
          (revert-buffer))
        (should (= (length (quarn-test--ctl "wait_for" "@CallD" (1+ before) 10 0))
                   (1+ before)))
        (should (quarn-test--wait-until (lambda () (quarn--listing-xrefs listing)) 10))
        (should (eq (get-buffer "*quarn: referenced-by*") listing)))
      ;; g typed in the listing's own window refills it there.
      (let ((source-window (get-buffer-window origin))
            (listing-window (get-buffer-window listing)))
        (select-window listing-window)
        (goto-char (point-min))
        (forward-line 2)
        (let ((line (buffer-substring (point) (line-end-position)))
              (tick (buffer-modified-tick)))
          (revert-buffer)
          (should (quarn-test--wait-until
                   (lambda () (/= (buffer-modified-tick listing) tick)) 10))
          (should (eq (selected-window) listing-window))
          (should (eq (window-buffer listing-window) listing))
          (should (eq (window-buffer source-window) origin))
          (should (equal (buffer-substring (point) (line-end-position)) line))))
      (kill-buffer listing))))

(ert-deftest quarn-test-real-mode-off-is-quick-and-leaves-nothing ()
  "Turning the mode off returns at once; the bridge unregisters and ends."
  (quarn-test--with-ide
    (let ((proc (quarn--process))
          (start (float-time)))
      (quarn-mode -1)
      (should (< (- (float-time) start) 0.05))
      (should (quarn-test--wait-until (lambda () (not (process-live-p proc))) 2))
      (should (= (process-exit-status proc) 0))
      (should (quarn-test--ctl "calls" 0 "UnregisterComponent")))))

(ert-deftest quarn-test-real-leaving-emacs-signs-off ()
  "As Emacs ends, the bridge tells the IDE that the editor leaves,
within the short wait that Emacs gives it."
  (quarn-test--with-ide
    (let ((start (float-time)))
      (run-hooks 'kill-emacs-hook)
      (should (< (- (float-time) start) (+ quarn-exit-wait 0.1))))
    (should (quarn-test--ctl "calls" 0 "UnregisterComponent"))))

(ert-deftest quarn-test-real-refusal-is-said-plainly ()
  "The IDE's reason for refusing the editor reaches the user."
  (quarn-test--with-ide
    (quarn-mode -1)
    (should (quarn-test--wait-until (lambda () (not quarn--ending)) 10))
    (quarn-test--ctl "script" "RegisterComponent"
                     `((status . :json-false)
                       (values . (,(format "Another editor is registered with session %s"
                                           quarn-test--ide-session)))))
    (setq quarn-test--messages nil)
    (quarn-mode 1)
    (should (quarn-test--wait-until (lambda () (not quarn-mode)) 15))
    (should (member (format "Quarn: another Emacs is connected to session %s; quarn-mode is off"
                            quarn-test--ide-session)
                    (quarn-test--messages)))))

(ert-deftest quarn-test-real-second-editor-is-told-and-admitted-later ()
  "While another editor holds the session the mode says so and stays
off; once that editor quits, reconnecting joins."
  (quarn-test--with-ide
    (quarn-mode -1)
    (should (quarn-test--wait-until (lambda () (not quarn--ending)) 10))
    (let* ((process-connection-type nil)
           (other (make-process :name "quarn-test-other-editor"
                                :command (list quarn-program
                                               (concat "--session=" quarn-test--ide-session))
                                :connection-type 'pipe :noquery t
                                :buffer (generate-new-buffer " *quarn-test-other*"))))
      (unwind-protect
          (progn
            (should (quarn-test--wait-until
                     (lambda () (with-current-buffer (process-buffer other)
                                  (string-match-p "Connecting to Quarn\\.\\.\\. Done"
                                                  (buffer-string))))
                     10))
            (setq quarn-test--messages nil)
            (quarn-mode 1)
            (should (quarn-test--wait-until (lambda () (not quarn-mode)) 15))
            (should (member (format "Quarn: another Emacs is connected to session %s; quarn-mode is off"
                                    quarn-test--ide-session)
                            (quarn-test--messages)))
            (process-send-string other "q\n")
            (should (quarn-test--wait-until (lambda () (not (process-live-p other))) 10))
            (quarn-reconnect)
            (should (quarn-test--wait-until (lambda () (eq (quarn--state) 'connected)) 15)))
        (when (process-live-p other) (delete-process other))
        (kill-buffer (process-buffer other))))))

(ert-deftest quarn-test-real-reconnect-after-the-ide-restarts ()
  "After the IDE restarts, `quarn-reconnect', the automatic retry and
the wait for the session all join the new session; the wait, again
and again."
  (quarn-test--with-ide
    (dolist (auto '(nil 3 t t t))
      (let ((quarn-auto-reconnect auto)
            (proc (quarn--process)))
        (quarn-test--ctl "stop")
        ;; File notifications are handled while the IDE leaves, as they
        ;; would be in an Emacs in use.
        (should (quarn-test--wait-with-events (lambda () (not (process-live-p proc))) 10))
        (quarn-test--wait-with-events (lambda () (not (process-live-p (funcall ide)))) 10)
        (quarn-test--stop-ide (funcall ide))
        (pcase auto
          ('nil (should (quarn-test--wait-until (lambda () (not quarn-mode)) 5)))
          ('t (should (quarn-test--wait-until (lambda () (eq (quarn--state) 'waiting)) 5))
              ;; The IDE's folders went: once Emacs has handled that, the
              ;; watches follow what is left, and still see the IDE come back.
              (should (quarn-test--wait-with-events
                       (lambda ()
                         (equal (mapcar #'car (quarn--wait-watches quarn--waiting))
                                (quarn--wait-folders (quarn--wait-session quarn--waiting))))
                       5))
              ;; The late notifications of the folders' end come in too
              ;; before the IDE is back: they once stopped the new watches.
              (quarn-test--wait-with-events #'ignore 0.3))
          (_ (should (quarn-test--wait-until (lambda () (eq (quarn--state) 'retrying)) 5))))
        (funcall set-ide (quarn-test--start-ide))
        (unless auto (quarn-reconnect))
        (should (quarn-test--wait-with-events (lambda () (eq (quarn--state) 'connected)) 20))
        (should quarn-mode)))))

(provide 'quarn-test)

;;; quarn-test.el ends here
