#!/usr/bin/env bash
# The program beside a paced virtual bootloader, in the current folder, with a flash job ready:
# flash.cfg flashes app.bin through the bootloader at ./board.
# Usage: flash_backend.sh BOARD_SIM VISUALIZER [VISUALIZER OPTIONS...]
set -euo pipefail
board_sim=$1
shift
head -c 200000 /dev/urandom >app.bin
printf -- '--operation=flash --file=app.bin --flash-offset=0x0\n' >flash.cfg
rm -f board flash.img
"$board_sim" --mode bootloader --link "$PWD/board" --flash-image flash.img --baud 460800 --pace &
until [ -L board ]; do sleep 0.1; done
exec "$@"
