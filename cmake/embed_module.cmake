# cmake -DNAME=n -DIMAGE=path -DOUT=path -P embed_module.cmake
# Writes the source that puts the module's bytes into the program through the assembler's .incbin. The
# source carries the bytes' hash, so that a compiler cache, which never reads an .incbin file, still
# sees a new source whenever the module changes.
file(SHA256 "${IMAGE}" hash)
file(WRITE "${OUT}"
"// Made by the build: the bytes of the module ${NAME}, read-only in the program.
// Module bytes SHA-256 ${hash}
__asm__(\".section .rodata\\n\"
        \".global ${NAME}_image_start\\n\"
        \".global ${NAME}_image_end\\n\"
        \".hidden ${NAME}_image_start\\n\"
        \".hidden ${NAME}_image_end\\n\"
        \".balign 64\\n\"
        \"${NAME}_image_start:\\n\"
        \".incbin \\\"${IMAGE}\\\"\\n\"
        \"${NAME}_image_end:\\n\"
        \".previous\\n\");
")
