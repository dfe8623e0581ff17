#!/usr/bin/env bash
# The product folders (CoreSystem/, bootloader/, radio/) reach files by device path only through
# the device file calls of the platform layer (platform/DeviceFiles.h), which map the path into
# the device root and are the one place where a test can make a write-side operation fail. So no
# object compiled from a product source refers to
# - Platform::MapPath (a library that opens files itself is handed DeviceFiles::HostPath);
# - the C library's calls that act on a file by its path (open, stat, lstat, access, readlink,
#   opendir, scandir, nftw, realpath, unlink, remove, rename, mkdir, rmdir, chmod, chown, symlink,
#   link, truncate, mkfifo, mknod, utime..., statvfs, fopen, ...) or that write a file out
#   (fsync, fdatasync, syncfs, sync), in any of their forms (the 64-bit, __xstat and fortified
#   ones);
# - std::filesystem, or a C++ stream that writes a file (std::ofstream, std::fstream);
# - a C++ stream that opens a file by name (std::basic_filebuf::open, as std::ifstream does);
# except the calls the allow-list below gives a source, each for its reason.
# And every descriptor they open is owned by a handle (CoreSystem/FileHandles.h) that closes it:
# no object but the handles' own refers to a call that closes a descriptor (close, Platform::Close,
# Platform::DeviceFiles::Close, Platform::SpiClose).
# The check reads the undefined symbols of the objects the build made, so it sees every call
# whatever its spelling (qualified or not, behind a macro), and never a member function or a
# comment of the same name.
# Usage: DeviceFileCalls.sh <source top> <build top>
set -uo pipefail
top=$1
build=$2
cd "$top" || exit 2
source "$top/tests/support/ScriptChecks.sh"

# source|calls it may make|why
allowed=(
  "bootloader/install/InstallPackage.cpp|stream|the package is read as a stream, which the archive reader takes; opened on DeviceFiles::HostPath"
  "bootloader/EmbeddedArchive.cpp|stream|the archive reader takes a stream; opened on DeviceFiles::HostPath"
  "bootloader/install/ComponentInstallerManifests.cpp|stream|the JSON reader takes a stream; opened on DeviceFiles::HostPath"
)
# The sources that close descriptors: the handles' own.
closers=(
  "CoreSystem/FileHandles.cpp"
)
close_calls=" close Platform::Close DeviceFiles::Close SpiClose "
# Sources still making their own calls on mapped paths, until they are moved onto the device file
# calls: any call is let through, and each entry goes when its source moves.
unmoved=(
)

path_calls='open|openat|creat|fopen|freopen|stat|lstat|fstatat|statx|access|faccessat|euidaccess|eaccess|readlink|readlinkat|opendir|scandir|scandirat|nftw|ftw|realpath|canonicalize_file_name|unlink|unlinkat|remove|rename|renameat|renameat2|mkdir|mkdirat|rmdir|chmod|fchmodat|lchmod|chown|lchown|fchownat|symlink|symlinkat|link|linkat|truncate|mkfifo|mkfifoat|mknod|mknodat|utime|utimes|lutimes|utimensat|futimesat|statvfs|statfs|fsync|fdatasync|syncfs|sync'

# Reads "object: symbol U ..." lines (nm -A --format=posix, demangled) and prints
# "object<TAB>call" for each banned call. A C symbol is taken back to the call it stands for:
# open64, __open_2 and __open64_2 to open, __xstat64 to stat, __lxstat to lstat, __realpath_chk to
# realpath, __stat64_time64 to stat.
classify() {
  awk -v calls="^($path_calls)\$" '
    {
      split_at = index($0, ": ")
      object = substr($0, 1, split_at - 1)
      symbol = substr($0, split_at + 2)
      sub(/ [A-Za-z] *( [0-9a-f]+)*$/, "", symbol)
      if (symbol ~ /Platform::MapPath\(/) { print object "\tMapPath"; next }
      if (symbol ~ /^Platform::Close\(int\)$/) { print object "\tPlatform::Close"; next }
      if (symbol ~ /^Platform::DeviceFiles::Close\(int\)$/) { print object "\tDeviceFiles::Close"; next }
      if (symbol ~ /^Platform::SpiClose\(int\)$/) { print object "\tSpiClose"; next }
      if (symbol ~ /filesystem::/) { print object "\tfilesystem"; next }
      if (symbol ~ /basic_ofstream|basic_fstream/) { print object "\twriting stream"; next }
      if (symbol ~ /basic_filebuf.*::open\(/) { print object "\tstream"; next }
      name = symbol
      sub(/@.*/, "", name)
      sub(/_time64$/, "", name)
      if (name ~ /^__xstat(64)?$/) name = "stat"
      else if (name ~ /^__lxstat(64)?$/) name = "lstat"
      else if (name ~ /^__fxstatat(64)?$/) name = "fstatat"
      else if (name ~ /^__.*_(2|chk)$/) { sub(/^__/, "", name); sub(/_(2|chk)$/, "", name) }
      else if (name ~ /^__[a-z].*64$/) sub(/^__/, "", name)
      if (name ~ /^[a-z_]*[a-z]64$/) sub(/64$/, "", name)
      if (name ~ calls || name == "close") print object "\t" name
    }'
}

allowed_for() {
  local source=$1 entry
  for entry in "${allowed[@]}"; do
    if [ "${entry%%|*}" = "$source" ]; then
      entry=${entry#*|}
      echo "${entry%%|*}"
      return
    fi
  done
}


checked=0
objects=()
declare -A source_of=()
declare -A seen_sources=()
while IFS= read -r -d '' object; do
  # <build>/<folder>/CMakeFiles/<target>.dir/<path below the folder>.o
  relative=${object#"$build"/}
  folder=${relative%%/CMakeFiles/*}
  below=${relative#*/CMakeFiles/*.dir/}
  source="$folder/${below%.o}"
  case $source in
    CoreSystem/*|bootloader/*|radio/*) ;;
    *) continue ;;
  esac
  if [ ! -f "$source" ]; then
    continue  # an object left from a source that is gone
  fi
  checked=$((checked + 1))
  seen_sources[$source]=1
  if ! listed "$source" "${unmoved[@]}"; then
    objects+=("$object")
    source_of[$object]=$source
  fi
done < <(find "$build" -path '*/CMakeFiles/*.dir/*' -name '*.o' -print0)

wrong=0
if [ "${#objects[@]}" -gt 0 ]; then
  while IFS=$'\t' read -r object call; do
    source=${source_of[$object]}
    if [[ $close_calls == *" $call "* ]]; then
      if ! listed "$source" "${closers[@]}"; then
        echo "$source: closes a descriptor by hand ($call); let a handle own it (CoreSystem/FileHandles.h)"
        wrong=$((wrong + 1))
      fi
      continue
    fi
    permitted=" $(allowed_for "$source") "
    if [[ $permitted != *" $call "* ]]; then
      echo "$source: reaches files itself ($call); use Platform::DeviceFiles"
      wrong=$((wrong + 1))
    fi
  done < <(nm -A -u --format=posix "${objects[@]}" | c++filt | classify | sort -u)
fi

if [ "$checked" -eq 0 ]; then
  echo "no objects of product sources found below $build (build first)"
  exit 1
fi
# An allow-list entry names a source that is built: a stale one would hide nothing, but says
# something that is no longer so.
for entry in "${allowed[@]}" "${unmoved[@]}" "${closers[@]}"; do
  source=${entry%%|*}
  if [ -z "${seen_sources[$source]:-}" ]; then
    echo "allow-list names $source, which no object is built from"
    wrong=$((wrong + 1))
  fi
done
if [ "$wrong" -ne 0 ]; then
  exit 1
fi
echo "$checked objects of product sources, each reaching files through the device file calls and closing descriptors only through their handles"
