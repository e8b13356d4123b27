#!/bin/sh
# Draws the chat view's emoticons (19 x 19 GIFs) with ImageMagick. Run from this folder
# when a picture changes; the GIFs are kept in the tree, so the build needs no ImageMagick.
set -e
INK='#3b2a00'
face() { # name, then the features as draw primitives
    name=$1; shift
    convert -size 19x19 xc:none -fill '#ffd43b' -stroke '#b8860b' -strokewidth 1 \
        -draw 'circle 9,9 9,1' -strokewidth 1 "$@" "$name"
}
EYES='ellipse 6,7 1,2 0,360 ellipse 12,7 1,2 0,360'
face smile.gif -stroke none -fill "$INK" -draw "$EYES" \
    -fill none -stroke "$INK" -draw 'arc 5,8 13,14 20,160'
face sad.gif -stroke none -fill "$INK" -draw "$EYES" \
    -fill none -stroke "$INK" -draw 'arc 5,12 13,17 200,340'
face wink.gif -stroke none -fill "$INK" -draw 'ellipse 6,7 1,2 0,360' \
    -stroke "$INK" -draw 'line 11,7 14,7' -fill none -draw 'arc 5,8 13,14 20,160'
face cry.gif -stroke none -fill "$INK" -draw 'ellipse 6,7 1,2 0,360' \
    -stroke "$INK" -draw 'line 11,7 14,7' -fill none -draw 'arc 5,12 13,17 200,340' \
    -stroke none -fill '#3399ff' -draw 'ellipse 6,11 1,2 0,360'
face tongue.gif -stroke none -fill "$INK" -draw "$EYES" \
    -stroke "$INK" -draw 'line 6,12 12,12' -stroke none -fill '#e8505b' \
    -draw 'ellipse 10,13 2,2 0,180'
face wink_tongue.gif -stroke none -fill "$INK" -draw 'ellipse 6,7 1,2 0,360' \
    -stroke "$INK" -draw 'line 11,7 14,7' -draw 'line 6,12 12,12' -stroke none \
    -fill '#e8505b' -draw 'ellipse 10,13 2,2 0,180'
face happy.gif -stroke none -fill "$INK" -draw "$EYES" \
    -draw 'path "M 5,11 L 13,11 Q 9,17 5,11 Z"'
face kiss.gif -stroke none -fill "$INK" -draw "$EYES" \
    -fill '#e8505b' -draw 'circle 9,13 9,11'
face puzzeled.gif -stroke none -fill "$INK" -draw "$EYES" \
    -stroke "$INK" -draw 'line 6,14 12,11'
