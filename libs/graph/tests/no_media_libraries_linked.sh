#!/bin/sh
# A program that opens the media libraries itself links none of them, and exports none of the
# functions it forwards to them: the libraries, once opened, must bind to their own functions.
program="$1"
if ldd "$program" | grep -E 'lib(avcodec|avformat|avutil|swresample|swscale)\.so'; then
    echo "$program links the media libraries" >&2
    exit 1
fi
if nm -D --defined-only "$program" | grep -E ' (av|avcodec|avformat|avio|swr|sws)_[A-Za-z0-9_]+$'; then
    echo "$program exports media library functions" >&2
    exit 1
fi
exit 0
