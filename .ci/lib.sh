# shellcheck shell=bash
# The shell library of CI and the release scripts: sourced, never run, by
# .ci/run, .ci/job, packaging/release and packaging/check-release, each of which
# sets -Eeuo pipefail and $me (its name, for messages) first:
#
#     . "$top/.ci/lib.sh"
#
# It lies in .ci/, not in packaging/, which a distributor may drop; both
# folders are in every clone and in the source tarball.  What it gives:
#
#   at_exit COMMAND       run COMMAND (a string, evaluated) when the script
#                         ends, however it ends: normally, by a failure
#                         under set -e, or by SIGINT, SIGTERM or SIGHUP.
#                         Last registered, first run; a failure in one does
#                         not stop the others, nor change the exit status.
#   remove_at_exit DIR    at exit, remove DIR, never across file systems.
#                         For folders the script has just made itself.
#   temp_dir VAR NAME     make a new folder NAME.XXXXXXXX under TMPDIR
#                         (/tmp), with its path in VAR, removed at exit as
#                         remove_at_exit does.  The removal is registered
#                         before the folder is made, so that a signal at
#                         any moment leaves nothing behind.
#   archive_find          this machine's Debian archive and release, as apt
#                         sees them: archive_uri, archive_release_file, and
#                         its archive_codename, archive_version,
#                         archive_suite and archive_architectures (with a
#                         space before and after each).
#   release_field FILE F  field F of the Release file FILE.
#   close_inherited_fds   close every descriptor above 2 that the script
#                         was started with, before it runs mmdebstrap:
#                         mmdebstrap hands apt the lowest free descriptor
#                         in a command that dash runs, and dash takes no
#                         descriptor past 9, so those a caller left open
#                         (an outer mmdebstrap's hooks', CTest's) must not
#                         push it there.
#   installed PACKAGE     dpkg has PACKAGE (NAME or NAME:ARCH) installed.
#   stop_for_missing PACKAGE...
#                         with any PACKAGE (NAME or NAME:ARCH) given, say
#                         how to install them all in one command line and
#                         exit 1; with none, nothing.
#   readme_line PATTERN   the README's command line that PATTERN matches
#                         whole, as it is written there (indented by four).
#   cpu_used              sets cpu_used to the whole CPU seconds (user and
#                         system) that what the script has waited for used.
#                         Not in a subshell, which would count its own.
#   in_git_tree           the current folder is the top of a git work tree.
#   copy_sources DEST     copy the source files of the current folder into
#                         DEST: in a git work tree the files git tracks, as
#                         they are there; elsewhere (an unpacked source
#                         tarball) every file but those in the top folders
#                         that .gitignore names (build*/, dist/), which
#                         builds make.
#   is_static_pie PROGRAM the ELF PROGRAM has no interpreter and no shared
#                         library, is position independent, and carries
#                         full RELRO's marks (GNU_RELRO, BIND_NOW), which
#                         hardening checks read: a static PIE linked -z
#                         relro -z now.  Says what it lacks.
#   in_group COMMAND...   run COMMAND in a process group of its own and wait
#                         for it, with its status: a script that ends first
#                         (a signal, say) stops the whole group (SIGTERM)
#                         and waits for it, so that nothing it started runs
#                         on.
#   start_group VAR COMMAND...
#                         the same in the background, its process's id in
#                         VAR: wait_group ID waits for it, with its status.
#   subids_command USER   the usermod command that gives USER 65536
#                         subordinate uids and gids (from the first id that
#                         no range in /etc/subuid or /etc/subgid holds, and
#                         100000 at least), or nothing where USER has both:
#                         sbuild's and autopkgtest's unshare modes map their
#                         chroot's users into them.
#   prints_table WHAT EXPECTED PROGRAM [RUNNER...]
#                         PROGRAM, run by RUNNER (an emulator and its
#                         options) where one is given, prints the table
#                         EXPECTED, and answers a standard output on
#                         /dev/full with the whole error line, "declination:
#                         write error: No space left on device", and status
#                         1.  Says so on one line "proof: WHAT: ...", which
#                         .ci/run's summary repeats, or what it got instead,
#                         and fails.
#
# The names it uses for itself start with lib_.

: "${me:?the script sets me, its name, before it sources .ci/lib.sh}"
lib_exit_commands=()
at_exit() { lib_exit_commands+=("$1"); }

# What runs at exit: every registered command, in reverse, with errors
# neither stopping nor reporting (the script's ERR trap is for its work).
lib_on_exit() {
    lib_status=$?
    trap - ERR EXIT INT TERM HUP
    set +e
    local i
    lib_stop_group
    for ((i = ${#lib_exit_commands[@]} - 1; i >= 0; i--)); do
        eval "${lib_exit_commands[i]}"
    done
    exit "$lib_status"
}
# lib_signal NAME STATUS: a signal ends the script, with the shell's status
# for it; the clean-up then runs as at any other exit.
lib_signal() {
    echo "$me: stopped by SIG$1${step:+, at: $step}" >&2
    exit "$2"
}
trap lib_on_exit EXIT
trap 'lib_signal INT 130' INT
trap 'lib_signal TERM 143' TERM
trap 'lib_signal HUP 129' HUP

remove_at_exit() {
    at_exit "lib_remove $(printf %q "$1")"
}
temp_dir() {
    local dir
    dir=$(mktemp -u -d "${TMPDIR:-/tmp}/$2.XXXXXXXX")
    remove_at_exit "$dir"
    # mkdir makes it or fails, never taking one that is there already;
    # then it is not this script's to remove.
    mkdir -m 700 "$dir" || { unset 'lib_exit_commands[-1]'; return 1; }
    printf -v "$1" %s "$dir"
}
lib_remove() {
    [ -e "$1" ] || return 0
    rm -rf --one-file-system "$1"
}

release_field() {
    awk -v f="$2:" '$1 == f { sub(/^[^:]*: */, ""); print; exit }' "$1"
}

# shellcheck disable=SC2034 # what it finds is for the script
archive_find() {
    local arch index candidates f
    arch=$(dpkg --print-architecture)
    archive_uri='' archive_release_file=
    # Every index of packages of this architecture's main component; the
    # one whose Release file is Debian's own (not its security archive,
    # not another vendor's) and whose suite is no -updates or -backports.
    # shellcheck disable=SC2016 # apt's own $(FIELD) notation
    candidates=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT) $(ARCHITECTURE) $(IDENTIFIER) $(FILENAME)' |
        awk -v a="$arch" '$2 !~ /-/ && $3 == "main" && $4 == a && $5 == "Packages" { print $1, $6 }')
    while read -r uri index; do
        for f in "${index%%_main_binary-*}"_{InRelease,Release}; do
            if [ -f "$f" ] && [ "$(release_field "$f" Origin)" = Debian ] && [ "$(release_field "$f" Label)" = Debian ]; then
                archive_uri=$uri archive_release_file=$f
                break 2
            fi
        done
    done <<<"$candidates"
    if [ -z "$archive_release_file" ]; then
        echo "$me: no Debian archive among this machine's apt sources, or no Release file of it (run apt-get update)" >&2
        return 1
    fi
    archive_codename=$(release_field "$archive_release_file" Codename)
    archive_version=$(release_field "$archive_release_file" Version)
    archive_suite=$(release_field "$archive_release_file" Suite)
    archive_architectures=" $(release_field "$archive_release_file" Architectures) "
}

# The shell writes the seconds with the locale's decimal mark; only the
# whole seconds are read.
cpu_used() {
    local file user_m user_s system_m system_s
    file=$(mktemp)
    times >"$file"
    read -r user_m user_s system_m system_s < <(sed -n '2s/\([0-9]*\)m\([0-9]*\)[.,]*[0-9]*s/\1 \2/gp' "$file")
    rm -f "$file"
    cpu_used=$((10#$user_m * 60 + 10#$user_s + 10#$system_m * 60 + 10#$system_s))
}

close_inherited_fds() {
    local fd
    [ -d "/proc/$$/fd" ] || return 0
    for fd in "/proc/$$/fd"/*; do
        fd=${fd##*/}
        if [ "$fd" -gt 2 ] && [ "$fd" -lt 255 ]; then eval "exec $fd>&-"; fi
    done
}

readme_line() { sed -n "\\|^    $1\$|{s|^    ||p;q}" README.md; }

installed() { dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -q 'ok installed'; }

stop_for_missing() {
    [ $# -gt 0 ] || return 0
    local a add=''
    # The package lists first: a fresh system has none.
    for a in $(printf '%s\n' "$@" | sed -n 's/.*:\(.*\)/\1/p' | sort -u); do
        add="${add}dpkg --add-architecture $a && "
    done
    echo "$me: missing; install with" >&2
    echo "    ${add}apt-get update && apt-get install $(printf '%s\n' "$@" | sort -u | paste -sd ' ')" >&2
    exit 1
}

in_git_tree() {
    [ -e .git ] || return 1
    if ! command -v git >/dev/null; then
        echo "$me: this is a git clone: install git (apt-get install git)" >&2
        exit 1
    fi
    [ "$(git rev-parse --show-toplevel)" = "$PWD" ]
}

copy_sources() {
    local dest=$1 pattern prune=()
    if in_git_tree; then
        git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$dest"
        return
    fi
    if [ ! -e .gitignore ]; then
        echo "$me: no .gitignore here, so neither a git clone nor an unpacked release tarball" >&2
        echo "    (an unpacked Debian source package has none: dpkg-source leaves it out)" >&2
        return 1
    fi
    while IFS= read -r pattern; do
        case $pattern in
            '' | '#'*) ;;
            /*/) prune+=(-o -path "./${pattern:1:-1}") ;;
            *) echo "$me: cannot apply .gitignore's '$pattern' outside git" >&2; return 1 ;;
        esac
    done <.gitignore
    find . \( -path ./.git "${prune[@]}" \) -prune -o \( -type f -o -type l \) -print |
        tar -c --no-recursion -T - -f - | tar -x -C "$dest"
}

is_static_pie() {
    local program=$1 header segments dynamic lacks=()
    header=$(readelf -hW "$program")
    segments=$(readelf -lW "$program")
    dynamic=$(readelf -dW "$program")
    [[ $segments != *INTERP* ]] || lacks+=("no program interpreter")
    [[ $dynamic != *NEEDED* ]] || lacks+=("no shared library")
    [[ $header == *'Type:'*DYN* ]] || lacks+=("type DYN")
    # Without it, checkers such as hardening-check take a static PIE for a
    # shared library.
    [[ $segments == *' PHDR '* ]] || lacks+=("a PHDR program header")
    [[ $segments == *GNU_RELRO* ]] || lacks+=("a GNU_RELRO segment")
    [[ $dynamic == *'(FLAGS)'*BIND_NOW* && $dynamic == *'(FLAGS_1)'*NOW*PIE* ]] || lacks+=("BIND_NOW, NOW and PIE flags")
    if [ ${#lacks[@]} -gt 0 ]; then
        echo "$me: $program is not a static PIE with full RELRO; it lacks:" >&2
        printf '    %s\n' "${lacks[@]}" >&2
        return 1
    fi
}

# The groups in_group and start_group started and no one has waited for,
# stopped first at exit.
lib_groups=()
lib_stop_group() {
    local pid
    for pid in "${lib_groups[@]}"; do
        kill -TERM -- "-$pid" 2>/dev/null
    done
    for pid in "${lib_groups[@]}"; do
        wait "$pid" 2>/dev/null
        # What the leader leaves of its group is given ten seconds.
        local tries=0
        while kill -0 -- "-$pid" 2>/dev/null && [ "$tries" -lt 100 ]; do
            sleep 0.1
            tries=$((tries + 1))
        done
        kill -KILL -- "-$pid" 2>/dev/null
    done
    lib_groups=()
}
start_group() {
    local lib_pid
    setsid "${@:2}" &
    lib_pid=$!
    lib_groups+=("$lib_pid")
    printf -v "$1" %s "$lib_pid"
}
wait_group() {
    local status=0 pid kept=()
    wait "$1" || status=$?
    for pid in "${lib_groups[@]}"; do
        [ "$pid" = "$1" ] || kept+=("$pid")
    done
    lib_groups=("${kept[@]}")
    return "$status"
}
in_group() {
    local lib_in_group
    start_group lib_in_group "$@"
    wait_group "$lib_in_group"
}

subids_command() {
    local user=$1 file start=100000 end has=0
    for file in /etc/subuid /etc/subgid; do
        [ -f "$file" ] || continue
        # shellcheck disable=SC2016 # awk's own $1
        awk -F: -v u="$user" '$1 == u && $3 >= 65536 { found = 1 } END { exit !found }' "$file" && has=$((has + 1))
        end=$(awk -F: 'NF >= 3 && $2 + $3 > m { m = $2 + $3 } END { print m + 0 }' "$file")
        [ "$end" -le "$start" ] || start=$end
    done
    [ "$has" = 2 ] || echo "usermod --add-subuids $start-$((start + 65535)) --add-subgids $start-$((start + 65535)) $user"
}

prints_table() {
    local what=$1 expected=$2 program=$3 run=("${@:4}") status=0 error
    "${run[@]}" "$program" | cmp - "$expected" ||
        { echo "$me: $what: $program does not print $expected" >&2; return 1; }
    error=$("${run[@]}" "$program" 2>&1 >/dev/full) || status=$?
    if [ "$status" != 1 ] || [ "$error" != "declination: write error: No space left on device" ]; then
        echo "$me: $what: $program, its standard output on /dev/full, said \"$error\" with status $status" >&2
        return 1
    fi
    echo "proof: $what: $program${run[0]:+ under ${run[0]##*/}} prints $expected; to /dev/full, \"$error\" and status 1"
}
