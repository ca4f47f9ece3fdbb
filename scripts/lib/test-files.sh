# Sourced by the scripts. Which files of a folder are tests: those whose file
# name has no dot ("README.md" and "Itog.mp3" are not). Only the name counts,
# never the folder's path. The program's list keeps to the same rule.
test_files() {  # FOLDER: prints the path of each test in it, one a line
  local f
  for f in "$1"/*; do
    [ -f "$f" ] || continue
    case ${f##*/} in
      *.*) ;;
      *) printf '%s\n' "$f" ;;
    esac
  done
}
