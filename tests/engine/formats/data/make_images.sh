#!/bin/sh
# Makes the DDS and TGA test images with ImageMagick 6 and, beside each, the pixels
# ImageMagick itself decodes from it (.rgba: 4 bytes per pixel, top row first;
# .gray: 1 byte per pixel). Run in this folder; the results are checked in.
# ImageMagick keeps a TGA's origin as orientation metadata rather than moving rows,
# so its decode is taken with -auto-orient to get the picture as displayed.
set -e

# 13x10: odd sizes leave partial 4x4 blocks at the right and bottom edges.
convert -size 13x10 gradient:'#ff2000-#0030ff' \
    \( -size 13x10 gradient:'#ffffff-#202020' -rotate 90 -resize '13x10!' \) \
    -alpha off -compose CopyOpacity -composite src.png
convert -size 16x8 gradient:'#ff2000-#0030ff' src16.png

convert src.png -alpha off -compress none raw24.tga
convert src.png -compress RLE rle32.tga
convert src.png -orient TopLeft -compress none topleft32.tga
convert src.png -orient TopRight -compress RLE topright32_rle.tga
convert src.png -alpha off -orient BottomRight -compress none bottomright24.tga
convert src.png -alpha off -type Grayscale -compress RLE grey8_rle.tga
convert src.png -alpha off -set comment hello -compress none id24.tga

convert src.png -define dds:compression=dxt1 -define dds:mipmaps=0 dxt1.dds
convert src.png -define dds:compression=dxt5 -define dds:mipmaps=0 dxt5.dds
convert src.png -define dds:compression=none -define dds:mipmaps=0 bgra32.dds
convert src.png -alpha off -define dds:compression=none -define dds:mipmaps=0 bgr24.dds
convert src16.png -define dds:compression=dxt1 -define dds:mipmaps=3 dxt1_mips.dds

for f in raw24.tga rle32.tga topleft32.tga topright32_rle.tga bottomright24.tga id24.tga \
         dxt1.dds dxt5.dds bgra32.dds bgr24.dds dxt1_mips.dds; do
    convert "$f" -auto-orient "rgba:$f.rgba"
done
convert grey8_rle.tga -auto-orient gray:grey8_rle.tga.gray
