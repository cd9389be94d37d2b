# Sourced by the box's scripts: copy_needed FILE LIBDIR copies into LIBDIR
# every shared library FILE needs, and theirs in turn, found as the dynamic
# loader of an armhf system finds them (Debian's multiarch folders, then the
# cross compiler's own).
armhf_libdirs=(/lib/arm-linux-gnueabihf /usr/lib/arm-linux-gnueabihf /usr/arm-linux-gnueabihf/lib)
declare -A armhf_copied=()
copy_needed() {  # FILE LIBDIR
  local lib path d
  for lib in $(arm-linux-gnueabihf-readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    [ -n "${armhf_copied[$lib]:-}" ] && continue
    path=
    for d in "${armhf_libdirs[@]}"; do
      [ -e "$d/$lib" ] && { path=$d/$lib; break; }
    done
    [ -n "$path" ] || { echo "$lib (needed by $1) not found" >&2; exit 1; }
    cp -L "$path" "$2/$lib"
    armhf_copied[$lib]=1
    copy_needed "$2/$lib" "$2"
  done
}
