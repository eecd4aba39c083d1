#!/usr/bin/env bash
# Remakes the seed corpus in fuzz/corpus/<target>/: small real files of each kind, written here or
# made with the audio tools the set-up installs (sox, lame, flac, oggenc, id3v2). The template
# readers' seeds are made at fuzz time by build-fuzz/fuzz/fuzz_template_seeds.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
corpus=$repo/fuzz/corpus
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
seed() { mkdir -p "$corpus/$1"; printf '%b' "$3" >"$corpus/$1/$2"; }

seed flat_json installed.json '{"version":"1.2.4","commit":"abcdef0","game":"/games/App/game","ok":true}\n'
seed flat_json steam.json '{"added": true, "outdated": false, "running": 1, "path": "a\\"b\\\\c\\u00e9"}'
seed flat_json nested.json '{"a":[1,2,{"b":3}],"c":{"d":"e"},"z":null}'
seed versions pair.txt 'v1.2.31.10.0'
seed automation_script script.txt 'wait 200\nclick home.play\nkey Escape\ntype hello\nshot /tmp/a.bmp\nquit\n'
seed library_txt library.txt '# songs\nu1a2b3c4d on straight\nu00000000 off interactive\n'
seed beatbox Profile.txt '# the game\nretail 3 1 0\nlauncher 1\nu1a2b3c4d 03 Mine - Me\nBB_07 06\nx 0x0A  two  blanks\n'
seed pack_manifest manifest.ini '[pack]\nname = Sharp HUD\nversion = 2\n\n[textures]\n0x1234abcd = hud/a.png\n0xdeadbeef = hud/b.dds\n'
seed mountinfo mountinfo '22 1 0:21 / /home/kel/Games/TarvoRecompiled/Data/mods/big rw,relatime shared:1 - tmpfs tmpfs rw\n23 1 8:1 / / rw - ext4 /dev/sda1 rw\n24 22 0:22 / /home/kel/Games/TarvoRecompiled/Data/save\\040x rw - tmpfs t rw\n'
seed self_check_answer answer.txt 'version=1.3.0\ncommit=0123abcd\n'
seed self_check_answer odd.txt 'commit=\nversion=\n\nversion=9.9.9-rc1'
seed language_ini language.ini '[language]\nname = Deutsch\ncode = de\n\n[strings]\nSTART = Start\n'
seed builder_json builder.json '{"schema": 1, "product": "TarvoFaithfulHD", "recipe_id": "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", "png_mips": "opacity"}'
seed save_import_result preview.ini '[import]\nmessage=2 profile(s) can be imported.\nstatus=preview\ntoken=59968b789b1b642665b5eb1d4b7357fbcd03a4ed42ed6add298141c7c7e346ba\ncount=2\n[profile.0]\nname=Tovan\nplatform=PS2\naction=import\n[profile.1]\nname=Options\nplatform=PS2\naction=skip: exists\r\n'
seed piece_table pieces.txt 'pieces 2 lanes 2\n0 0 0 1500\n0 1 120 1500\n1 0 240 1500\n1 1 360 1500\nlane 0 0\nlane 1 1\n'
seed helper_ini view.ini '[manager]\nmessage=Ready\ncatalogue=ok\n[installed.sharp-hud]\nname=Sharp HUD\nversion=1.0.2\nenabled=1\n[catalogue.team-sharp-hud]\nname=Sharp HUD\nlatest=1.1.0\nbytes=1048576\npage=https://example.invalid/p/team/sharp_hud/\n'
seed helper_ini progress.ini '[progress]\nmessage=Downloading\ndone=524288000\ntotal=1048576000\n'
seed save_import_result result.ini '[preview]\ntoken=0123456789abcdef\ncount=2\nmessage=2 profiles\nprofile.0=Kel|import\nprofile.1=Ava|skip: exists\n'
seed app_update_result app-update.txt 'checked=1765000000\nsetup_files_version=1.2.4\nlatest=v1.3.0\ntag=v1.3.0\nurl=file:///feed/TarvoRecompiled.AppImage\n'
seed steam_answer steam.json '{"added": true, "outdated": false, "steam_running": false, "app_id": "2871234567"}'
seed location_json location.json '{"app": "/home/u/Applications/TarvoRecompiled.AppImage", "version": "1.2.4", "commit": "abcdef0"}\n'
seed input_values keys.txt 'K, Space, Mouse1'
seed input_values number.txt '-99999999999'
seed input_values pad.txt 'left_stick_click'
mkdir -p "$corpus/settings_ini"
cp "$repo/tests/settings/fresh_settings.ini" "$corpus/settings_ini/fresh.ini"
seed settings_ini short.ini '[display]\nrender_scale = 2\n[audio]\nmusic = 40\n[gamepad]\np1_a = A\n'

sox -n -r 22050 -c 1 -b 16 "$tmp/tone.wav" synth 0.2 sine 440 2>/dev/null
lame --quiet --tt Title --ta Artist --tl Album "$tmp/tone.wav" "$tmp/v1.mp3"
cp "$tmp/v1.mp3" "$tmp/v24.mp3"
id3v2 --id3v2-only -t "Titel" -a "Kunstler" "$tmp/v24.mp3"
flac --silent -T TITLE=Title -T ARTIST=Artist -o "$tmp/tone.flac" "$tmp/tone.wav"
oggenc --quiet -t Title -a Artist -o "$tmp/tone.ogg" "$tmp/tone.wav"
sox "$tmp/tone.wav" --comment "Title" "$tmp/info.wav" 2>/dev/null || cp "$tmp/tone.wav" "$tmp/info.wav"
mkdir -p "$corpus/song_tags_mp3" "$corpus/song_tags_flac" "$corpus/song_tags_ogg" "$corpus/song_tags_wav"
cp "$tmp/v1.mp3" "$tmp/v24.mp3" "$corpus/song_tags_mp3/"
cp "$tmp/tone.flac" "$corpus/song_tags_flac/"
cp "$tmp/tone.ogg" "$corpus/song_tags_ogg/"
cp "$tmp/tone.wav" "$tmp/info.wav" "$corpus/song_tags_wav/"
mkdir -p "$corpus/song_archive" "$corpus/song_map"
echo "[corpus] $(find "$corpus" -type f | wc -l) seed files in $corpus"
