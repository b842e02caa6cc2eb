# qrw_add_layer(NAME [SOURCES file...] [EXCLUDE file...] LINK target...)
#
# Adds the layer in the calling directory as the static library qrw_NAME:
# every header and source file of that directory (looked for again when one
# is added or removed) but those named after EXCLUDE (built elsewhere), plus
# any SOURCES given. Its users include headers as "NAME/file.h" from the top
# of the tree, and it reaches the layers and Qt modules named after LINK,
# which its users reach too.
function(qrw_add_layer name)
    cmake_parse_arguments(L "" "" "SOURCES;EXCLUDE;LINK" ${ARGN})
    if(L_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "qrw_add_layer(${name}): unknown arguments ${L_UNPARSED_ARGUMENTS}")
    endif()
    file(GLOB srcs CONFIGURE_DEPENDS
        ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    foreach(excluded IN LISTS L_EXCLUDE)
        list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
    endforeach()
    add_library(qrw_${name} STATIC ${srcs} ${L_SOURCES})
    target_include_directories(qrw_${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(qrw_${name} PUBLIC ${L_LINK})
endfunction()
