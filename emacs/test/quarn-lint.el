;;; quarn-lint.el --- Batch checks of quarn.el  -*- lexical-binding: t; -*-

;;; Commentary:

;; Checks run by the test suite from the command line, each on the
;; files that follow it and each exiting with status 1 on a finding:
;;
;;   emacs --batch -Q -l quarn-lint.el -f quarn-lint-byte-compile FILE...
;;   emacs --batch -Q -l quarn-lint.el -f quarn-lint-checkdoc FILE...
;;   emacs --batch -Q -l quarn-lint.el -f quarn-lint-package FILE...

;;; Code:

(require 'checkdoc)
(require 'package)

(defun quarn-lint--files ()
  "Return the files named on the command line and consume them."
  (prog1 (mapcar #'expand-file-name command-line-args-left)
    (setq command-line-args-left nil)))

(defun quarn-lint--finish (findings)
  "Print FINDINGS and exit with status 1 when there are any."
  (dolist (finding findings)
    (princ (format "%s\n" finding)))
  (kill-emacs (if findings 1 0)))

(defun quarn-lint-byte-compile ()
  "Byte-compile the files of the command line; every warning fails."
  (let ((byte-compile-error-on-warn t)
        (failed nil)
        (out (make-temp-file "quarn-lint" t)))
    (unwind-protect
        (let ((byte-compile-dest-file-function
               (lambda (file)
                 (expand-file-name (concat (file-name-nondirectory file) "c")
                                   out))))
          (dolist (file (quarn-lint--files))
            (unless (byte-compile-file file)
              (push (format "%s: byte-compilation failed" file) failed))))
      (delete-directory out t))
    (quarn-lint--finish (nreverse failed))))

(defun quarn-lint-checkdoc ()
  "Run checkdoc on the files of the command line; every finding fails."
  (let (findings)
    (dolist (file (quarn-lint--files))
      (with-current-buffer (find-file-noselect file)
        (let ((checkdoc-create-error-function
               (lambda (text start _end &optional _unfixable)
                 (push (format "%s:%d: %s" file
                               (if start (line-number-at-pos start) 0)
                               text)
                       findings)
                 nil))
              (checkdoc-autofix-flag 'never))
          (checkdoc-current-buffer t))))
    (quarn-lint--finish (nreverse findings))))

(defun quarn-lint-package ()
  "Check the package headers of the files of the command line."
  (let (findings)
    (dolist (file (quarn-lint--files))
      (with-temp-buffer
        (insert-file-contents file)
        (condition-case err
            (let ((desc (package-buffer-info)))
              (unless (package-desc-version desc)
                (push (format "%s: no Version header" file) findings))
              (unless (assq 'emacs (package-desc-reqs desc))
                (push (format "%s: no Emacs version in Package-Requires" file)
                      findings))
              (unless (version-list-<= (cadr (assq 'emacs (package-desc-reqs desc)))
                                       (version-to-list emacs-version))
                (push (format "%s: needs a newer Emacs than this one" file)
                      findings)))
          (error (push (format "%s: %s" file (error-message-string err))
                       findings)))))
    (quarn-lint--finish (nreverse findings))))

(provide 'quarn-lint)

;;; quarn-lint.el ends here
