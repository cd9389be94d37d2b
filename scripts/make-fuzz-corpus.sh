#!/usr/bin/env bash
# Makes the seed corpora of the fuzz targets in fuzz/corpus/<target>/: a few
# valid inputs of each format, produced with the tools of the tree (quillib
# builds a small library, quilsign makes signature companions and key-file
# records) and packed into the targets' input layouts (see
# fuzz/fuzz_support.h and the head of each fuzz/fuzz_<target>.cpp).
# Needs a build of the tools: scripts/fuzz.sh makes one in build-fuzz/.
#   scripts/make-fuzz-corpus.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build-fuzz}/tools
out=fuzz/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=0

# A small library: two playlists (one with bookmarks), three albums.
cat > "$work/tracks.tsv" <<'TSV'
# path	title	artist	album	genre	length	number	playlists
!playlist	Road	bookmark
!playlist	Evening	force_random	no_mag_random
/dos/music/Ada Vale/First Light/01 Morning.mp3	Morning	Ada Vale	First Light	Folk	181	1	Road
/dos/music/Ada Vale/First Light/02 Harbour.mp3	Harbour	Ada Vale	First Light	Folk	202	2	Road,Evening
/dos/music/Ada Vale/Late Hours/01 Lamps.mp3	Lamps	Ada Vale	Late Hours	Folk	95	1	Evening
/dos/music/Brass Yard/Market/01 Stalls.mp3	Stalls	Brass Yard	Market	Jazz	240	1	Road
/dos/music/Brass Yard/Market/02 Closing.mp3	Closing	Brass Yard	Market	Jazz	133	2	Evening
/dos/music/Cato/Cato/01 Zero.mp3	Zero	Cato	Cato	Ambient	61	1	Road
TSV
lib=$work/root/dos
mkdir -p "$lib"
"$bin/quillib/quillib" build --tracks "$work/tracks.tsv" --out "$lib" >/dev/null
plain=$work/plain/dos
mkdir -p "$plain"
"$bin/quillib/quillib" build --tracks "$work/tracks.tsv" --out "$plain" --no-index >/dev/null

# A file signed with the built-in development key (MD5 and MD4) and one
# signed with a key from the key file.
root=$work/root
printf 'a small fixed file\n' > "$root/dos/fuzz.bin"
sign() { QUIL_ROOT=$root "$bin/quilsign/quilsign" sign "$@" >/dev/null; }
sign --key keys/dev-signing-key.pem /dos/fuzz.bin
cp "$root/dos/fuzz.sig" "$work/md5.sig"
sign --key keys/dev-signing-key.pem --md4 /dos/fuzz.bin
cp "$root/dos/fuzz.sig" "$work/md4.sig"
"$bin/quilsign/quilsign" key-record --key keys/dev-keyfile-key.pem --ids 7 9 --out "$work/pkeys2.e"
sign --key keys/dev-keyfile-key.pem --keyfile --ids 7 9 /dos/fuzz.bin
cp "$root/dos/fuzz.sig" "$work/keyfile.sig"
# The key file lends its keys only when a built-in key signed it.
cp "$work/pkeys2.e" "$root/dos/pkeys2.e"
sign --key keys/dev-signing-key.pem /dos/pkeys2.e
cp "$root/dos/pkeys2.sig" "$work/pkeys2.sig"

rm -rf "$out"
mkdir -p "$out"
python3 - "$work" "$out" <<'PY'
import os, struct, sys

work, out = sys.argv[1], sys.argv[2]
SEP = b"\n--quil-fuzz-file--\n"
data = os.path.join(work, "root/dos/data")
plain = os.path.join(work, "plain/dos/data")
prof = os.path.join(data, "Profiles/Default")

def read(path):
    with open(path, "rb") as f:
        return f.read()

def put(target, name, content):
    os.makedirs(os.path.join(out, target), exist_ok=True)
    with open(os.path.join(out, target, name), "wb") as f:
        f.write(content)

def files(flags, parts):
    return bytes([flags]) + SEP.join(parts)

def le32(*values):
    return b"".join(struct.pack("<i", v) for v in values)

# Settings files.
put("settings", "profiles.ini", read(os.path.join(data, "Profiles/Profiles.ini")))
put("settings", "disc.pbx", read(os.path.join(prof, "p0.pbx")))
put("settings", "exec.ini", b"player.mp3=/dos/tunr\nauth.mp3 = /dos/codec.bin\r\n"
    b"auth1.mp3=/dos/a1\nstopper.mp3=/dos/stop\nstartprog=/dos/prog\n")
put("settings", "sections.ini", b"; comment\nactive_profile = Kids\n\n[Default]\nnum_discs=3\n"
    b"[Kids]\r\nnum_discs =  12\r\ncheck_mag_random=on\nstartup_sound=/dos/hello.wav\n[]\n=empty key\n"
    b"a\n[a]\na=" + b"x" * 600 + b"\n")

# Coded streams: the companions' streams with their bit counts.
# The third byte: a small output area, and (top bit) the file decoder too.
for name, third in (("md5", 33), ("md4", 0x80 | 20), ("keyfile", 0x80 | 39)):
    sig = read(os.path.join(work, name + ".sig"))
    bits = struct.unpack("<I", sig[:4])[0]
    put("coder", name, struct.pack("<H", bits) + bytes([third]) + sig[4:])
put("coder", "short", bytes([7, 0, 0x83, 0x5b, 0x02]))

# Signature companions, alone and with the key file.
put("signature", "md5", files(0, [read(os.path.join(work, "md5.sig"))]))
put("signature", "md4", files(0, [read(os.path.join(work, "md4.sig"))]))
put("signature", "keyfile", files(0, [read(os.path.join(work, "keyfile.sig")),
                                      read(os.path.join(work, "pkeys2.e")),
                                      read(os.path.join(work, "pkeys2.sig"))]))

# Playlist files: track list, settings, ids, bookmark, stored counts.
counts = read(os.path.join(prof, "num_tracks.db"))
for disc, flags in ((0, 1), (1, 1 | 8)):
    put("playlists", "disc%d" % disc, files(flags, [
        read(os.path.join(prof, "p%d.m3u" % disc)), read(os.path.join(prof, "p%d.pbx" % disc)),
        read(os.path.join(prof, "p%d.idx" % disc)), le32(2, 35), counts]))
pieces = (b"#Side A\n/dos/music/Brass Yard/Market/01 Stalls.mp3\t0\t120\n"
          b"#Side B\n/dos/music/Brass Yard/Market/01 Stalls.mp3\t120\t240\n"
          b"/dos/music/Cato/Cato/01 Zero.mp3\t5\t0\n")
put("playlists", "pieces", files(1 | 4, [pieces, b"playlist_title=Pieces\nbookmark=1\n", le32(4, 4, 6)]))
put("playlists", "unsigned", files(16, [pieces, b"num_tracks=2\nmag_random=off\n"]))

# The track database: index, lines, view positions, disc 1's ids.
db = [read(os.path.join(data, n)) for n in ("tracks.idx", "tracks.db", "tracks.dat")]
put("track_db", "indexed", files(0, db + [read(os.path.join(prof, "p0.idx"))]))
put("track_db", "scanned", files(1, db + [b""]))
put("track_db", "reloaded", files(2, db[:2]))

# Category databases and one view's index files.
dbs = [read(os.path.join(plain, n)) for n in ("genre.db", "artist.db", "album.db")]
def index(view):
    folder = os.path.join(prof, view)
    parts = [read(os.path.join(folder, n)) for n in ("num_tracks.db", "alpha.db")]
    for c in (1, 2, 3):
        path = os.path.join(folder, "%d.idx" % c)
        parts.append(read(path) if os.path.exists(path) else b"")
    return parts
put("categories", "databases", files(0, dbs))
put("categories", "bad_album_db", files(2, dbs))
put("categories", "artists_index", files(1, dbs + index("Artists")))
put("categories", "albums_index", files(1 | 4, dbs + index("Albums")))

# Message records after the 12-byte state header.
def msg(msg_id, disc=0, track=0, seconds=0, param=0, text=b"", status=0):
    return struct.pack("<6i", msg_id, status, param, disc, track, seconds) + text.ljust(512, b"\0")[:512]
def header(browse=0, saved=0, mode=0, disc=1, track=1, sec=0, eot=0, switches=0, eod=0, step=1):
    return bytes([browse, saved, mode, disc & 255, track & 255]) + struct.pack("<hh", sec, eot) + \
        bytes([switches, eod & 255, step & 255])
put("dispatch", "queries", header() + b"".join([
    msg(1), msg(2, 1), msg(3, 1), msg(4, 1, 2), msg(5, 1, 2), msg(6, 1, 2), msg(16, 2, 1), msg(54, 1, 1)]))
put("dispatch", "provider", header(switches=16) + b"".join([
    msg(12, param=1), msg(18, disc=0, track=3, text=b"Radio"), msg(5, 3, 1, text=b"Evening News"),
    msg(4, 3, 2, text=b"/dos/radio/news.mp3"),
    msg(33, param=7), msg(34, param=7, status=9, text=b"relayed")]))
put("dispatch", "browse", header(disc=1, track=2) + b"".join([
    msg(45), msg(3, 2), msg(48, track=1), msg(47), msg(6, 1, 1), msg(46), msg(44)]))
put("dispatch", "random", header(switches=2) + b"".join([
    msg(23, disc=5), msg(48), msg(48, track=-1), msg(24, disc=9), msg(48), msg(27), msg(31), msg(8)]))
put("dispatch", "database", header(switches=32, eot=100) + b"".join([
    msg(59), msg(61, track=1), msg(63, track=2), msg(17, seconds=150), msg(10), msg(58), msg(56), msg(13)]))
# Positions, counts and seconds at the ends of int32_t.
MAX, MIN = 0x7fffffff, -0x80000000
put("dispatch", "extremes", header(disc=3, track=1, eot=5) + b"".join([
    msg(18, track=MIN, text=b"Radio"), msg(23, disc=MAX), msg(24), msg(50, MAX, MAX), msg(48),
    msg(17, seconds=MIN), msg(50, MIN, MIN), msg(24)]))

# ucd: bytes and operations on the serial line (fuzz/fuzz_link.cpp), the
# head-unit operations with a settings file (fuzz/fuzz_headunit.cpp), and
# PAC images (fuzz/fuzz_pac.cpp).
def csum(*b):
    return bytes(b) + bytes([(-sum(b)) & 255])
def uc_bytes(bs):  # operation 0 with up to 16 bytes
    ops = b""
    for i in range(0, len(bs), 16):
        chunk = bs[i:i + 16]
        ops += bytes([((len(chunk) - 1) << 3) | 0]) + chunk
    return ops
RECV, SEND, TIME_OUT = b"\x01", b"\x02", b"\x04"
def enqueue(kind, payload=b""):
    return b"\x03" + bytes([kind]) + payload.ljust(14, b"\0")
def send_alone(block):  # a FIRMWARE_DATA block to its acknowledgement
    return b"\x05" + block.ljust(14, b"\0")
def legacy(payload=None):  # OLD_FIRMWARE_DATA with a payload, or OLD_PLD_DONE
    return b"\x86" + b"\0" * 14 if payload is None else b"\x06" + payload.ljust(14, b"\0")
put("link", "ping", b"\x00" + uc_bytes(csum(0x66)) + RECV + enqueue(0) + SEND +
    uc_bytes(b"\xac") + RECV + SEND + uc_bytes(b"\xce") + RECV)
put("link", "atc_bnack", b"\x00" + enqueue(1, b"\x00\x05\x00\x03") + SEND + uc_bytes(b"\xac") + RECV +
    SEND + uc_bytes(b"\xbd") + RECV + SEND + uc_bytes(b"\x42") + RECV + SEND + SEND + SEND)
put("link", "collision", b"\x00" + enqueue(4, b"\x00\x05\x00\x03\x00\x10\x10\x00") + SEND +
    uc_bytes(csum(0x30, 0, 5, 0, 3, 0, 0)) + RECV + TIME_OUT + SEND +
    uc_bytes(b"\xac" + b"\xbd" * 9 + b"\xce") + send_alone(b"\x00\x01\x02\x03\x04\x05\x06\x07\x08"))
put("link", "legacy", b"\x01" + uc_bytes(b"\xfe\x02\x08\x00") + legacy(b"\x02\x08\x00") +
    uc_bytes(b"\xfc") + legacy() + legacy())
put("link", "old_isp", b"\x01" + uc_bytes(b"\xe1\xe0\x05\xe0") + RECV + RECV + RECV +
    uc_bytes(b"\x99\x31\x53\x12") + RECV + RECV)
def packet(kind, payload=b""):
    return b"\x00" + bytes([kind]) + payload.ljust(14, b"\0")
def event(playing, disc, track, seconds):
    return b"\x01" + bytes([playing, disc & 255, track & 255, seconds])
WAKE, DRAIN = b"\x02", b"\x03"
settings = (b"fw.1234.1=radio\n[radio]\nforce_atc=on\nkenwood_digits=3\n"
            b"menu.0.numitems=2\nmenu.1.text=Voice\nmenu.1.audio=/dos/tts/m1.mp3\nmenu.1.action=MENU 3\n"
            b"menu.3.numitems=1\nmenu.3.parent=0\nmenu.4.action=VPON /dos/tts/von.mp3\nmenu.wait=1\n"
            b"audioid.1.0=/dos/tts/disc.mp3\naudioid.1.1=TITLE\naudioid.1.2=PLAY\naudioid.1.3=END\n"
            b"audioid.2.0=BROWSING\naudioid.2.1=WAIT 0.5\naudioid.2.2=PLAY 45\naudioid.0.0=HELP\n"
            b"audioid.3.0=PLAYLIST\naudioid.3.1=ARTIST_title\naudioid.3.2=CURMODE\naudioid.3.3=TITLE\n")
put("headunit", "session_play", files(0, [settings,
    packet(0x14, b"\x12\x34\x01\x00\x01\x01") + packet(0x11, b"\x00\x10\x02\x00") + DRAIN +
    packet(0x30, b"\x00\x05\x00\x03\x00\x00") + event(1, 3, 5, 0) + event(1, 3, 6, 0) + DRAIN +
    packet(0x56, b"\x00\x05\x00\x03") + packet(0x45) + packet(0x46) + DRAIN + event(0, 4, 0, 0)]))
put("headunit", "audio_id", files(4, [settings,
    packet(0x38, b"\x00\x00\x00\x03") + event(1, 255, 255, 0) + event(0, 255, 255, 0) + WAKE +
    event(0, 255, 255, 0) + DRAIN + packet(0x38, b"\x00\x02\x00\x03") + event(1, 255, 255, 0) +
    event(0, 255, 255, 0) + DRAIN + packet(0x90, b"\x02") + packet(0x38, b"\x00\x00\x00\x01") + WAKE]))
put("headunit", "menus", files(3, [settings,
    packet(0x91) + DRAIN + packet(0x94, b"\x01") + packet(0x93, b"\x04") + event(0, 3, 5, 0) + WAKE +
    packet(0x94, b"\x04") + packet(0x95, b"\x04") + packet(0x65) + DRAIN + packet(0x36, b"\x02") +
    packet(0x37)]))
def pac(base, size, image):
    return bytes([0x51, 0x01, 3, base >> 8, base & 255, size >> 8, size & 255]) + image
put("pac", "sixteen", files(0, [pac(0x0800, 16, bytes(range(16)))]))
put("pac", "ten", files(0, [pac(0x0800, 10, bytes(range(10)))]))
put("pac", "short", files(0, [pac(0x0800, 16, bytes(range(12)))]))
put("pac", "swapped", files(0, [pac(0x1000, 8, bytes(range(8))), pac(0x1000, 8, bytes(8))]))
PY
echo "corpora written to $out"
du -sh "$out"/*
