;;; interactive.el --- The interactive session of `make demo'  -*- lexical-binding: t; -*-

;;; Commentary:

;; Loaded by scripts/demo.sh with DEMO=interactive: turns `quarn-mode' on
;; against the stand-in IDE that the script started, binds the command
;; map to C-c q, opens main.cpp of the project copy and shows a short
;; guide beside it.  Quitting Emacs stops the bridge; the script then
;; stops the IDE.

;;; Code:

(require 'quarn)

(let ((project (file-name-as-directory (getenv "QUARN_DEMO_PROJECT"))))
  (setq quarn-program (getenv "QUARN_DEMO_BRIDGE")
        quarn-session nil
        make-backup-files nil
        auto-save-list-file-prefix nil
        inhibit-startup-screen t)
  (global-set-key (kbd "C-c q") 'quarn-command-map)
  (quarn-mode 1)
  (with-temp-file (expand-file-name "bridge.pid" (getenv "QUARN_DEMO_STATE"))
    (insert (format "%d\n" (process-id (quarn--process)))))
  (find-file (expand-file-name "main.cpp" project))
  (goto-char (point-min))
  (when (re-search-forward "shapes::\\(Circle\\)" nil t)
    (goto-char (match-beginning 1)))
  (let ((guide (get-buffer-create "*Quarn demo*")))
    (with-current-buffer guide
      (insert "Quarn demo: Emacs, the bridge and the stand-in IDE\n"
              "==================================================\n\n"
              "The mode line shows \" Quarn[demo]\" once the bridge is connected.\n"
              "Put point on a symbol in main.cpp, then:\n\n"
              "  C-c q g   go to its definition (M-. works too; M-, comes back)\n"
              "  C-c q e   declaration <-> definition\n"
              "  C-c q s   base class          C-c q m   overridden function\n"
              "  C-c q t   class hierarchy     C-c q T   class relatives\n"
              "  C-c q X   references to it    C-c q x   what it refers to\n"
              "  C-c q C   who includes the file\n"
              "  C-c q q   quit the bridge    C-c q Q   reconnect\n"
              "  C-c q .   go to an answer that came after you moved on\n\n"
              "Listings open beside the source, one buffer per kind:\n"
              "RET visits a place, M-g n / M-g p walk through them, g asks again.\n"
              "Saving a file tells the IDE.  The lines exchanged with the bridge\n"
              "are in *quarn-events*, the bridge's own log in *quarn-log*.\n\n"
              "The project is a copy in " project "\n"
              "and is removed when Emacs ends (C-x C-c).\n")
      (goto-char (point-min))
      (special-mode))
    (display-buffer guide '(display-buffer-pop-up-window))))

;;; interactive.el ends here
