#!/bin/sh
# Copies the package sources (what R CMD INSTALL needs, without build
# products) from directory $1 into directory $2, so that an instrumented
# build never writes into the working tree.
set -e
src=$1
dst=$2
mkdir -p "$dst"
for f in DESCRIPTION NAMESPACE LICENSE R src inst data man; do
  if [ -e "$src/$f" ]; then cp -R "$src/$f" "$dst/"; fi
done
rm -f "$dst"/src/*.o "$dst"/src/*.so "$dst"/src/*.dll
