# The resources every Windows program of the project carries: its icon, an application manifest and
# version information. The icon is drawn from maker/data/selfpack.svg at build time: rsvg-convert
# draws each size and icotool puts them into one .ico (Debian: librsvg2-bin, icoutils), so nothing
# generated is kept in the sources. The calling folder must have enabled the RC language.
#
#   selfpack_windows_resources(TARGET NAME DESCRIPTION MANIFEST)
#
# NAME is the executable's name without ".exe"; MANIFEST a manifest template (@SELFPACK_VERSION_4@
# stands for the four-part version).
set(SELFPACK_RESOURCES_DIR ${CMAKE_CURRENT_LIST_DIR})

function(selfpack_windows_resources target name description manifest)
  set(dir ${CMAKE_BINARY_DIR}/resources)
  set(icon ${dir}/selfpack.ico)
  if(NOT TARGET selfpack_icon)
    find_program(SELFPACK_RSVG_CONVERT rsvg-convert)
    find_program(SELFPACK_ICOTOOL icotool)
    if(NOT SELFPACK_RSVG_CONVERT OR NOT SELFPACK_ICOTOOL)
      message(FATAL_ERROR "rsvg-convert and icotool draw the programs' icon (Debian: librsvg2-bin, icoutils; "
                          "scripts/install-deps.sh installs them)")
    endif()
    set(svg ${PROJECT_SOURCE_DIR}/maker/data/selfpack.svg)
    set(draw)
    set(images)
    # The sizes Explorer and the task bar ask for; the largest is kept as PNG inside the icon.
    foreach(size 16 24 32 48 256)
      list(APPEND draw COMMAND ${SELFPACK_RSVG_CONVERT} -w ${size} -h ${size} -o ${dir}/icon-${size}.png ${svg})
      if(size EQUAL 256)
        list(APPEND images -r)
      endif()
      list(APPEND images ${dir}/icon-${size}.png)
    endforeach()
    add_custom_command(OUTPUT ${icon}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      ${draw}
      COMMAND ${SELFPACK_ICOTOOL} -c -o ${icon} ${images}
      DEPENDS ${svg}
      VERBATIM)
    add_custom_target(selfpack_icon DEPENDS ${icon})
  endif()

  set(v ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
  foreach(part PATCH TWEAK)
    if("${PROJECT_VERSION_${part}}" STREQUAL "")
      string(APPEND v .0)
    else()
      string(APPEND v .${PROJECT_VERSION_${part}})
    endif()
  endforeach()
  set(SELFPACK_VERSION_4 ${v})
  string(REPLACE "." "," SELFPACK_VERSION_COMMAS ${v})
  set(SELFPACK_RC_NAME ${name})
  set(SELFPACK_RC_DESCRIPTION ${description})
  set(SELFPACK_RC_ICON ${icon})
  set(SELFPACK_RC_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${name}.manifest)
  configure_file(${manifest} ${SELFPACK_RC_MANIFEST} @ONLY)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc)
  configure_file(${SELFPACK_RESOURCES_DIR}/WindowsResources.rc.in ${rc} @ONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${icon};${SELFPACK_RC_MANIFEST}")
  target_sources(${target} PRIVATE ${rc})
  add_dependencies(${target} selfpack_icon)
endfunction()
