#!/bin/sh
# The man page renders with no warning from groff, in the caller's locale and
# with none at all (env -i, as cron and a bare chroot run man): a byte or a
# character that one of them cannot render fails it.
#   check_manpage.sh PAGE
set -u
failed=0
for clear in "" -i; do
    # shellcheck disable=SC2086  # the option, or no word at all
    warnings=$(env $clear MANWIDTH=80 man --warnings -l "$1" 2>&1 >/dev/null) || { echo "man failed (env $clear)"; failed=1; }
    if [ -n "$warnings" ]; then
        echo "env $clear: $warnings"
        failed=1
    fi
done
exit "$failed"
