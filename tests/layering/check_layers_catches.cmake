# The layering check run over a small tree that breaks every rule once: each break must be reported
# with its file and line, and the includes the rules allow must not be.
# Run as: cmake -DSOURCE_DIR=<repo> -DQT_HEADER_ROOT=<qt6 include dir> -P check_layers_catches.cmake
set(tree ${SOURCE_DIR}/tests/fixtures/layering)
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -DQT_HEADER_ROOT=${QT_HEADER_ROOT}
  -P ${SOURCE_DIR}/tests/layering/check_layers.cmake
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(out "${out}${err}")
if(rc EQUAL 0)
  message(FATAL_ERROR "check_layers passed a tree that breaks every rule:\n${out}")
endif()
set(expected
  "src/core/json/reader.h:3: includes <data/models/auth/auth_state.h>"
  "src/core/json/reader.h:4: includes <QWidget>"
  "src/data/models/model.h:3: includes <app/router_config.h>"
  "src/presentation/providers/provider.h:3: includes <presentation/widgets/goals/goal_card.h>"
  "src/ui/navigation/page.cpp:2: includes <presentation/widgets/common/kit_text.h>"
  "src/ui/navigation/page.cpp:3: includes <presentation/providers/provider.h>"
  "src/ui/navigation/page.cpp:4: includes <presentation/widgets/goals/goal_card.h>"
  "src/ui/navigation/page.cpp:5: includes <presentation/screens/home/home_screen.h>"
  "src/presentation/screens/home/home_screen.cpp:3: includes <app/router_config.h>"
  "src/presentation/widgets/goals/goal_card.h:3: includes <app/vexarin_app.h>"
  "src/presentation/widgets/goals/goal_card.h:4: includes <presentation/screens/home/home_screen.h>")
foreach(line IN LISTS expected)
  string(FIND "${out}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "check_layers did not report \"${line}\"; it printed:\n${out}")
  endif()
endforeach()
# What the rules allow: each floor's own headers and those below it, anything from the app.
foreach(allowed "reader.h:2:" "model.h:2:" "provider.h:2:" "page.cpp:1:" "home_screen.cpp:1:"
                "home_screen.cpp:2:" "goal_card.h:2:" "router_config.cpp:")
  string(FIND "${out}" "${allowed}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "check_layers reported an allowed include (${allowed}); it printed:\n${out}")
  endif()
endforeach()
message(STATUS "Every layering rule reports its break")
