// The packed program, linked into the loader: a 4-byte little-endian size of the program, its
// Adler-32, then the program as raw LZMA data (its properties byte first) after the processor's
// branch filter. The build writes the file and names it in SFX_PAYLOAD_FILE.

    .section .rodata.payload,"a"
    .globl PayloadStart
    .globl PayloadEnd
    .balign 8
PayloadStart:
    .incbin SFX_PAYLOAD_FILE
PayloadEnd:

    .section .note.GNU-stack,"",@progbits
