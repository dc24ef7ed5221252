# Fails with file:line for every include that runs back up the floors of the house:
# src/core includes only src/core; src/data never reaches up into src/presentation, src/ui or src/app;
# providers see no widget, screen, composition root, nor any Qt Gui/Widgets header (vexarin_core never
# links those modules); src/ui, the ground the widgets stand on, includes no provider, screen or
# widget; widgets, the kit screens are built of, include no screen; screens and widgets include no
# part of the composition root. Only src/app and src/main.cpp include everything.
# Run as: cmake -DSOURCE_DIR=<repo> -DQT_HEADER_ROOT=<qt6 include dir> -P check_layers.cmake
if(NOT SOURCE_DIR OR NOT QT_HEADER_ROOT)
  message(FATAL_ERROR "check_layers: SOURCE_DIR and QT_HEADER_ROOT are required")
endif()

set(gui_modules QtGui QtWidgets QtSvg QtSvgWidgets QtOpenGL QtOpenGLWidgets QtPrintSupport)
set(gui_headers ${gui_modules})
foreach(module ${gui_modules})
  file(GLOB names RELATIVE ${QT_HEADER_ROOT}/${module} ${QT_HEADER_ROOT}/${module}/*)
  list(APPEND gui_headers ${names})
endforeach()
list(REMOVE_DUPLICATES gui_headers)
list(LENGTH gui_headers gui_count)
if(gui_count LESS 50)
  message(FATAL_ERROR "check_layers: found only ${gui_count} Qt Gui/Widgets headers under ${QT_HEADER_ROOT}")
endif()

set(violations "")
function(scan_tree subdir forbid_regex forbid_gui why)
  file(GLOB_RECURSE files ${SOURCE_DIR}/${subdir}/*.h ${SOURCE_DIR}/${subdir}/*.cpp)
  foreach(path ${files})
    file(STRINGS ${path} lines)
    set(lineno 0)
    foreach(line IN LISTS lines)
      math(EXPR lineno "${lineno} + 1")
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
        continue()
      endif()
      set(target "${CMAKE_MATCH_1}")
      set(bad FALSE)
      if(target MATCHES "${forbid_regex}")
        set(bad TRUE)
      elseif(forbid_gui)
        string(REGEX REPLACE "^(Qt[A-Za-z]+)/.*" "\\1" module "${target}")
        list(FIND gui_modules "${module}" in_module)
        list(FIND gui_headers "${target}" is_gui)
        if(NOT in_module EQUAL -1 OR NOT is_gui EQUAL -1)
          set(bad TRUE)
        endif()
      endif()
      if(bad)
        file(RELATIVE_PATH rel ${SOURCE_DIR} ${path})
        set(violations "${violations}${rel}:${lineno}: includes <${target}>: ${why}\n" PARENT_SCOPE)
        set(violations "${violations}${rel}:${lineno}: includes <${target}>: ${why}\n")
      endif()
    endforeach()
  endforeach()
endfunction()

scan_tree(src/core "^(data|presentation|ui|app)/" TRUE "core includes only core")
scan_tree(src/data "^(presentation|ui|app)/" TRUE "data sits below providers, screens and the app")
scan_tree(src/presentation/providers "^(presentation/(screens|widgets)|ui|app)/" TRUE
  "providers hold state only: no screen, widget, app wiring or Qt Gui/Widgets header")
scan_tree(src/ui "^(presentation|app)/" FALSE
  "the ui ground (theme, navigation, adapters) includes no provider, screen, widget, nor the app")
scan_tree(src/presentation/screens "^app/" FALSE "screens are built by the app and include none of it")
scan_tree(src/presentation/widgets "^(app|presentation/screens)/" FALSE
  "widgets are the kit screens are built of: they include no screen, nor the app")

if(violations)
  # Plain message() keeps each file:line on one line, where an error message would be re-wrapped.
  message("${violations}")
  message(FATAL_ERROR "Layering broken: see the includes above")
endif()
message(STATUS "Layering holds")
