;;; make-autoloads.el --- Write the autoloads of a folder  -*- lexical-binding: t -*-

;;; Commentary:

;; emacs --batch -Q -l make-autoloads.el DIR OUTPUT-FILE
;; writes the autoloads of the Lisp files in DIR to OUTPUT-FILE (the build
;; runs it for quarn-autoloads.el).

;;; Code:

(let ((dir (expand-file-name (nth 0 command-line-args-left)))
      (output (expand-file-name (nth 1 command-line-args-left))))
  (setq command-line-args-left nil
        make-backup-files nil)
  (cond ((fboundp 'loaddefs-generate)           ; Emacs 29 and later
         (loaddefs-generate dir output))
        ((fboundp 'make-directory-autoloads)    ; Emacs 28
         (make-directory-autoloads dir output))
        (t
         (let ((generated-autoload-file output))
           (update-directory-autoloads dir)))))

;;; make-autoloads.el ends here
