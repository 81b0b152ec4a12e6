;;; quarn-test.el --- Tests of quarn.el  -*- lexical-binding: t; -*-

;;; Commentary:

;; Run with:
;;   emacs --batch -Q -L emacs -l ert -l emacs/test/quarn-test.el \
;;     -f ert-run-tests-batch-and-exit
;;
;; Most tests drive the process filter and the commands against a
;; stand-in process whose `process-send-string' is captured.  Two
;; tests run a small shell script as the bridge, and one runs the real
;; bridge with the stand-in IDE when both have been built.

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
  "Run BODY with `quarn--process' a stand-in bridge.
The stand-in is a live process whose input is captured in
`quarn-test--sent' and whose messages go to `quarn-test--messages'.
Its separator is already switched unless BODY says otherwise."
  (declare (indent 0) (debug t))
  `(let* ((quarn-test--sent nil)
          (quarn-test--messages nil)
          (quarn--origin nil)
          (quarn--pending-request nil)
          (process-connection-type nil)
          (proc (make-process :name "quarn-test" :command '("cat")
                              :connection-type 'pipe :coding 'no-conversion
                              :noquery t))
          (quarn--process proc))
     (unwind-protect
         (cl-letf (((symbol-function 'process-send-string)
                    (lambda (_proc string) (push string quarn-test--sent)))
                   ((symbol-function 'message)
                    (lambda (format &rest args)
                      (when format
                        (push (apply #'format-message format args)
                              quarn-test--messages)))))
           (process-put proc 'quarn-separator "\t")
           (process-put proc 'quarn-ready t)
           ,@body)
       (delete-process proc))))

(defun quarn-test--feed (&rest chunks)
  "Hand CHUNKS, strings, to the filter as the stand-in bridge's output."
  (dolist (chunk chunks)
    (quarn--filter quarn--process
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
         (expected '("Connecting to Quarn..." "grüße, world" "No file" "" "last"))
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
        (should (equal (process-get proc 'quarn-partial) ""))))))

(ert-deftest quarn-test-filter-keeps-an-unfinished-line ()
  "A line without its end waits; nothing is done with it yet."
  (quarn-test--with-bridge
    (quarn-test--feed "Afirst\nAsec")
    (should (equal (quarn-test--messages) '("first")))
    (quarn-test--feed "ond\n")
    (should (equal (quarn-test--messages) '("first" "second")))))

(ert-deftest quarn-test-handshake-switches-to-tab-and-flushes ()
  "The bridge's first line makes Emacs switch the separator to a tab.
Commands given before that wait and follow the switch in order."
  (quarn-test--with-files ((file "a b/c d.cpp" quarn-test--source))
    (quarn-test--with-bridge
      (process-put proc 'quarn-ready nil)
      (process-put proc 'quarn-separator " ")
      (with-current-buffer (find-file-noselect file)
        (goto-char (point-min))
        (search-forward "Shape")
        (quarn-edit-symbol)
        (quarn-file-changed))
      (should (null quarn-test--sent))
      (should (eq (quarn--state proc) 'starting))
      (quarn-test--feed "|\t|\n")
      (should (equal (quarn-test--sent-lines)
                     (list "|\t|"
                           (concat "g" file "\t1\tShape")
                           (concat "u" file "\t1"))))
      (should (eq (quarn--state proc) 'connecting))
      (should (equal (process-get proc 'quarn-separator) "\t"))
      ;; A second bar line does not switch again.
      (quarn-test--feed "|\t|\n")
      (should (= (length (quarn-test--sent-lines)) 3)))))

(ert-deftest quarn-test-connection-state-follows-messages ()
  "The bridge's messages move the state shown in the mode line."
  (dolist (case '(("AConnecting to Quarn..." connecting " Quarn:connecting")
                  ("AConnecting to Quarn... Done" connected " Quarn")
                  ("ADisconnected from Quarn" disconnected " Quarn:disconnected")
                  ("aCannot connect to Quarn (timeout)" failed " Quarn:failed")
                  ("aCannot connect to Quarn" failed " Quarn:failed")))
    (quarn-test--with-bridge
      (quarn--set-state proc 'connecting)
      (quarn-test--feed (concat (car case) "\n"))
      (should (eq (quarn--state) (nth 1 case)))
      (should (equal (substring-no-properties (quarn--lighter)) (nth 2 case)))
      (should (equal (quarn-test--messages) (list (substring (car case) 1)))))))

(ert-deftest quarn-test-errors-are-kept-for-the-exit-report ()
  "An error line is shown and remembered as the last error."
  (quarn-test--with-bridge
    (quarn-test--feed "aInvalid file path.\n")
    (should (equal (quarn-test--messages) '("Invalid file path.")))
    (should (equal (process-get proc 'quarn-last-error) "Invalid file path."))))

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
      (should (equal (cadr (quarn-test--messages)) "after")))))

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
        (process-put proc 'quarn-separator (nth 0 case))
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
        (process-put proc 'quarn-separator (nth 0 case))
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
         (unless (eq command 'quarn-quit)
           (quarn-test--with-bridge
             (call-interactively command)
             (let ((line (car (quarn-test--sent-lines))))
               (should (= (length (quarn-test--sent-lines)) 1))
               (should (eq (aref line 0) key))
               (should (string-prefix-p (concat (string key) file "\t6")
                                        line))))))
       quarn-command-map))))

(ert-deftest quarn-test-command-fields ()
  "The fields of a command line: file, line and the selection."
  (quarn-test--with-files ((file "x y/z.cpp" quarn-test--source))
    (with-current-buffer (find-file-noselect file)
      (transient-mark-mode 1)
      (dolist (case
               `(;; how to set up the buffer, command, line sent
                 ((lambda () (goto-char (point-min)) (search-forward "Shape"))
                  quarn-edit-symbol ,(concat "g" file "\t1\tShape"))
                 ((lambda () (goto-char (point-min)) (search-forward "are"))
                  quarn-refers-to ,(concat "x" file "\t3\tarea"))
                 ;; An active region is sent instead of the symbol, with its
                 ;; line ends and tabs as spaces; its start gives the line.
                 ((lambda () (goto-char (point-min)) (forward-line 2)
                    (search-forward "virtual")
                    (set-mark (match-beginning 0))
                    (forward-line 3) (search-forward "Circle"))
                  quarn-browse-class
                  ,(concat "w" file "\t3\tvirtual double area() const; }; class Circle"))
                 ((lambda () (goto-char (point-min)) (search-forward "double ")
                    (set-mark (point)) (search-forward "area()"))
                  quarn-edit-symbol ,(concat "g" file "\t3\tarea()"))
                 ;; Narrowing does not change the line number sent.
                 ((lambda () (goto-char (point-min)) (forward-line 5)
                    (narrow-to-region (point) (point-max)) (search-forward "Shape"))
                  quarn-edit-base-class ,(concat "s" file "\t6\tShape"))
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
  (let ((quarn--process nil))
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

;;;; Listings

;; A listing as the stand-in IDE writes it: a mode line, a title, places.
(defun quarn-test--listing (source &optional header)
  "Return a listing of two places in SOURCE, after the lines HEADER."
  (concat (or header "")
          (format "%s:6: class Circle : public Shape {\n\n%s:1: class Shape {\n"
                  source source)))

(ert-deftest quarn-test-listing-is-recognised ()
  "Files of `file:line: text' places are shown as listings, others not."
  (quarn-test--with-files ((source "src/shape.h" quarn-test--source))
    (dolist (case `(("Notes:\nsee main.c:12: there\nand: more\n" nil)
                    (,quarn-test--source nil)
                    (,(quarn-test--listing source) quarn-listing-mode)
                    (,(quarn-test--listing source "References to Shape: 2 places\n")
                     quarn-listing-mode)
                    (,(quarn-test--listing source "one\ntwo\n") quarn-listing-mode)
                    (,(quarn-test--listing source "one\ntwo\nthree\n") nil)
                    (,(concat (quarn-test--listing source) "not a place\n") nil)
                    (,(quarn-test--listing
                       source "-*- mode: grep -*-\nReferences to Shape: 2 places\n")
                     grep-mode)))
      (quarn-test--with-files ((listing "refs.txt" (car case)))
        (quarn-test--with-bridge
          (quarn-test--feed (format "o%s\t0\t0\n" listing))
          (should (equal (buffer-file-name) listing))
          (if (nth 1 case)
              (should (eq major-mode (nth 1 case)))
            (should-not (derived-mode-p 'compilation-mode))))))))

(ert-deftest quarn-test-listing-jumps-to-its-places ()
  "RET and `next-error' in a listing visit its places."
  (quarn-test--with-files ((source "src/shape.h" quarn-test--source)
                           (listing "refs.txt" ""))
    (with-temp-file listing
      (insert (quarn-test--listing source "Class hierarchy of Shape: 2 places\n")))
    (quarn-test--with-bridge
      (quarn-test--feed (format "o%s\t0\t0\n" listing))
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
      (compile-goto-error)
      (should (equal (buffer-file-name) source))
      (should (= (line-number-at-pos) 6))
      (next-error)
      (should (= (line-number-at-pos) 1))
      ;; Reloading keeps the listing's mode.
      (with-current-buffer (find-buffer-visiting listing)
        (revert-buffer t t)
        (should (eq major-mode 'quarn-listing-mode))))))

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
                         (list (concat "g" from "\t6\tCircle"))))
          (should (= (length items) 1))
          (let ((marker (xref-location-marker (xref-item-location (car items)))))
            (should (equal (buffer-file-name (marker-buffer marker)) to))
            (with-current-buffer (marker-buffer marker)
              (should (= (line-number-at-pos marker) 6))))
          ;; The place was handed to xref, not shown by the filter.
          (should (equal (buffer-file-name (window-buffer)) nil)))))))

(ert-deftest quarn-test-xref-stops-waiting-on-an-error-or-timeout ()
  "No place means no definition; a late answer is shown when it comes."
  (quarn-test--with-files ((from "from.cpp" quarn-test--source)
                           (to "to.h" quarn-test--source))
    (quarn-test--with-bridge
      (let ((xref--marker-ring (make-ring 4)))
        (with-current-buffer (find-file-noselect from)
          (goto-char (point-min))
          (search-forward "Shape")
          (run-at-time 0.05 nil #'quarn-test--feed "aNo file\n")
          (let ((quarn-xref-timeout 30))
            (should-not (xref-backend-definitions 'quarn "Shape")))
          (let ((quarn-xref-timeout 0.1))
            (should-not (xref-backend-definitions 'quarn "Shape"))))
        (quarn-test--feed (format "O%s\t6\t1\n" to))
        (should (equal (buffer-file-name) to))
        (should-not (ring-empty-p xref--marker-ring))))))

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
                         (list (concat "X" from "\t1\tShape"))))
          (should (equal (mapcar #'xref-item-summary items)
                         '("class Circle : public Shape {" "class Shape {"))))))))

(ert-deftest quarn-test-xref-backend-only-while-running ()
  "The backend serves file buffers while the bridge runs."
  (quarn-test--with-files ((file "a.cpp" "x\n"))
    (with-current-buffer (find-file-noselect file)
      (let ((quarn--process nil))
        (should-not (quarn--xref-backend)))
      (quarn-test--with-bridge
        (should (eq (quarn--xref-backend) 'quarn))
        (let ((quarn-use-xref nil))
          (should-not (quarn--xref-backend)))))
    (with-temp-buffer
      (quarn-test--with-bridge
        (should-not (quarn--xref-backend))))))

;;;; The mode with a scripted bridge

(defun quarn-test--wait-until (predicate seconds)
  "Wait at most SECONDS for PREDICATE to return non-nil; return its value."
  (let ((deadline (+ (float-time) seconds))
        value)
    (while (and (not (setq value (funcall predicate)))
                (< (float-time) deadline))
      (accept-process-output nil 0.05))
    value))

(defmacro quarn-test--with-script-bridge (script &rest body)
  "Run BODY with `quarn-program' a shell running SCRIPT.
The mode is turned off and the process ended afterwards."
  (declare (indent 1) (debug t))
  `(let ((quarn-program "sh")
         (quarn-program-args (list "-c" ,script))
         (quarn-session nil)
         (quarn-test--messages nil)
         (quarn--process nil))
     (unwind-protect
         (cl-letf (((symbol-function 'message)
                    (lambda (format &rest args)
                      (when format
                        (push (apply #'format-message format args)
                              quarn-test--messages)))))
           ,@body)
       (when quarn-mode (quarn-mode -1))
       (when (and quarn--process (process-live-p quarn--process))
         (delete-process quarn--process)))))

(ert-deftest quarn-test-mode-runs-the-bridge ()
  "The mode starts the bridge, switches its separator, sends, and quits."
  (quarn-test--with-files ((file "with space/m.cpp" quarn-test--source)
                           (out "out" ""))
    (quarn-test--with-script-bridge
        (format "printf '|\\t|\\nAConnecting to Quarn... Done\\n'
while IFS= read -r line; do
  printf '%%s\\n' \"$line\" >> '%s'
  case \"$line\" in q*) exit 0;; esac
done" out)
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
      (let ((proc quarn--process))
        (quarn-mode -1)
        (should-not (process-live-p proc))
        (should (= (process-exit-status proc) 0)))
      (should-not (memq #'quarn--after-save after-save-hook))
      (should (equal (with-temp-buffer
                       (insert-file-contents out)
                       (split-string (buffer-string) "\n" t))
                     (list "|\t|" (concat "g" file "\t6\tCircle") "q")))
      (should (quarn-test--wait-until
               (lambda () (member "Quarn: the bridge ended" (quarn-test--messages)))
               10)))))

(ert-deftest quarn-test-mode-reports-why-the-bridge-ended ()
  "When the bridge ends by itself the mode goes off and says why."
  (quarn-test--with-script-bridge
      "printf '|\\t|\\naCannot connect to Quarn (timeout)\\n'; sleep 0.2; exit 3"
    (quarn-mode 1)
    (should (quarn-test--wait-until (lambda () (not quarn-mode)) 10))
    (should (member "Quarn: the bridge ended with status 3: Cannot connect to Quarn (timeout)"
                    (quarn-test--messages)))
    (should-not (memq #'quarn--xref-backend (default-value 'xref-backend-functions)))))

(ert-deftest quarn-test-mode-needs-the-program ()
  "A missing bridge program is reported and the mode stays off."
  (let ((quarn-program "quarn-test-no-such-program")
        (quarn--process nil))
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

(defun quarn-test--ide-command (session tmpdir)
  "Return the command that runs the stand-in IDE for SESSION, or nil.
TMPDIR is unused here; it goes to the IDE through the environment."
  (ignore tmpdir)
  (let* ((source (quarn-test--source-dir))
         (script (expand-file-name "ide/quarn-ide" source))
         (examples (expand-file-name "examples/shapes" source)))
    (when (and (file-exists-p script) (file-directory-p examples)
               (file-executable-p "/usr/bin/python3"))
      (list "/usr/bin/python3" script "--session" session "--project" examples))))

(ert-deftest quarn-test-end-to-end-with-the-stand-in-ide ()
  "Edit symbol goes through the real bridge and the stand-in IDE."
  (let* ((bridge (quarn-test--bridge-program))
         (session (format "quarn-test-%d" (emacs-pid)))
         (tmpdir (make-temp-file "quarn-e2e" t))
         (command (quarn-test--ide-command session tmpdir))
         (process-environment (cons (concat "TMPDIR=" tmpdir) process-environment))
         ide)
    (unwind-protect
        (progn
          (unless (and bridge command)
            (ert-skip "needs build/bin/quarnemacs, ide/quarn-ide and examples/shapes"))
          (setq ide (make-process :name "quarn-test-ide" :command command
                                  :connection-type 'pipe :noquery t
                                  :buffer (get-buffer-create " *quarn-test-ide*")))
          (should (quarn-test--wait-until
                   (lambda ()
                     (file-expand-wildcards
                      (format "%s/.quarndir4/*/IAC/%s/quarn" tmpdir session)))
                   15))
          (let* ((examples (car (last command)))
                 (derived (cl-some
                           (lambda (file)
                             (with-temp-buffer
                               (insert-file-contents file)
                               (when (re-search-forward
                                      "class +\\(\\w+\\) *: *public +\\(\\w+\\)" nil t)
                                 (list file (match-string 2)))))
                           (directory-files-recursively examples "\\.\\(h\\|hpp\\|cpp\\)\\'"))))
            (unless derived
              (ert-skip "no derived class in examples/shapes"))
            (quarn-test--with-script-bridge ""
              (setq quarn-program bridge
                    quarn-program-args nil
                    quarn-session session)
              (quarn-mode 1)
              (should (quarn-test--wait-until
                       (lambda () (eq (quarn--state) 'connected)) 20))
              (with-current-buffer (find-file-noselect (car derived))
                (goto-char (point-min))
                (re-search-forward (concat "public +\\(" (nth 1 derived) "\\)"))
                (goto-char (match-beginning 1))
                (pop-to-buffer-same-window (current-buffer))
                (quarn-edit-symbol))
              (should (quarn-test--wait-until
                       (lambda ()
                         (with-current-buffer (window-buffer)
                           (save-excursion
                             (beginning-of-line)
                             (looking-at-p (concat "[ \t]*\\(class\\|struct\\) +"
                                                   (nth 1 derived) "\\_>[^;]*$")))))
                       20))
              (let ((proc quarn--process))
                (quarn-mode -1)
                (should (= (process-exit-status proc) 0))))))
      (when (and ide (process-live-p ide))
        (signal-process ide 'TERM)
        (quarn-test--wait-until (lambda () (not (process-live-p ide))) 5)
        (when (process-live-p ide) (delete-process ide)))
      (delete-directory tmpdir t))))

(provide 'quarn-test)

;;; quarn-test.el ends here
