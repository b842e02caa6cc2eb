# Hardening of everything built here, as Debian builds its own packages:
# libc calls whose buffer sizes the optimiser knows are checked at run time
# (needs optimisation, and a sanitizer build checks those calls itself), the
# stack of functions with local arrays is guarded, and the relocation table is
# resolved at start and then made read-only.
if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()
add_compile_options(-fstack-protector-strong)
add_link_options(LINKER:-z,relro LINKER:-z,now)
