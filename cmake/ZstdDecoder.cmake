# The decoder half of zstd, from a source tree of Debian's libzstd package: one list of sources and
# one set of settings for every build that compiles it (the launcher's and the fuzz target's).
include_guard(GLOBAL)

# Where scripts/setup.sh puts Debian's source package (a link to the tree of the version it fetched).
set(ZSTD_SOURCE_DIR "${PROJECT_SOURCE_DIR}/build/deps/zstd" CACHE PATH "zstd source tree (Debian's libzstd source package)")

# Sets <out> to the decoder's sources below <zstd_lib> (the tree's lib/ folder).
function(tarvos_zstd_decoder_sources out zstd_lib)
  set(${out}
    ${zstd_lib}/common/debug.c
    ${zstd_lib}/common/entropy_common.c
    ${zstd_lib}/common/error_private.c
    ${zstd_lib}/common/fse_decompress.c
    ${zstd_lib}/common/pool.c
    ${zstd_lib}/common/threading.c
    ${zstd_lib}/common/xxhash.c
    ${zstd_lib}/common/zstd_common.c
    ${zstd_lib}/decompress/huf_decompress.c
    ${zstd_lib}/decompress/zstd_ddict.c
    ${zstd_lib}/decompress/zstd_decompress.c
    ${zstd_lib}/decompress/zstd_decompress_block.c
    PARENT_SCOPE)
endfunction()

# No legacy formats, no assembler, no debug tracing; namespaced xxhash, as in the library's own build.
set(TARVOS_ZSTD_DEFINITIONS XXH_NAMESPACE=ZSTD_ ZSTD_LEGACY_SUPPORT=0 ZSTD_DISABLE_ASM DEBUGLEVEL=0)

# Sets <out> to the compressor's sources, which with the decoder's make the whole library: for the
# packer built for Windows, which compresses with the same code as the host's libzstd.
function(tarvos_zstd_compressor_sources out zstd_lib)
  set(${out}
    ${zstd_lib}/compress/fse_compress.c
    ${zstd_lib}/compress/hist.c
    ${zstd_lib}/compress/huf_compress.c
    ${zstd_lib}/compress/zstd_compress.c
    ${zstd_lib}/compress/zstd_compress_literals.c
    ${zstd_lib}/compress/zstd_compress_sequences.c
    ${zstd_lib}/compress/zstd_compress_superblock.c
    ${zstd_lib}/compress/zstd_double_fast.c
    ${zstd_lib}/compress/zstd_fast.c
    ${zstd_lib}/compress/zstd_lazy.c
    ${zstd_lib}/compress/zstd_ldm.c
    ${zstd_lib}/compress/zstd_opt.c
    ${zstd_lib}/compress/zstdmt_compress.c
    PARENT_SCOPE)
endfunction()

# The whole library, decoder and compressor with its worker threads, as the static library <target>:
# for the commands, which compress with it. <zstd_lib> is the tree's lib/ folder.
function(tarvos_zstd_library target zstd_lib)
  tarvos_zstd_decoder_sources(decoder "${zstd_lib}")
  tarvos_zstd_compressor_sources(compressor "${zstd_lib}")
  add_library(${target} STATIC ${decoder} ${compressor})
  target_compile_definitions(${target} PRIVATE ${TARVOS_ZSTD_DEFINITIONS} ZSTD_MULTITHREAD)
  target_compile_options(${target} PRIVATE -O3)
  target_include_directories(${target} PUBLIC "$<BUILD_INTERFACE:${zstd_lib}>")
endfunction()
