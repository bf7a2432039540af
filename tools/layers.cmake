# Checks over the sources (tools/layers.py): modules are reached only through ModuleAccess,
# includes point down the layers, folders include each other in no circle, no include names a header two files share, and parameter positions are passed by
# the names their module gives them (tools/positions.py, on clang's syntax tree).
if(VELMOR_TESTS)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    foreach(check module_access:access layering:layers folder_circle:circles shared_name:names)
        string(REPLACE ":" ";" parts ${check})
        list(GET parts 0 test)
        list(GET parts 1 command)
        add_test(NAME ${test}_check COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/layers.py ${command})
        set_tests_properties(${test}_check PROPERTIES LABELS "unit;sources")
    endforeach()
    # Positions are checked on the syntax tree clang makes of each translation unit of the
    # build that compiles all of them, with its flags and precompiled headers (a few minutes
    # of one core; much longer on a loaded machine, hence the time limit).
    if(VELMOR_WITH_JUCE)
        add_test(NAME parameter_position_check
                 COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/positions.py
                         --root ${CMAKE_SOURCE_DIR} --build ${CMAKE_BINARY_DIR} --jobs 2)
        set_tests_properties(parameter_position_check PROPERTIES LABELS "unit;sources" TIMEOUT 3600)
    endif()
    # The position check itself, on a small tree of bare and named positions.
    add_test(NAME parameter_position_checker_test COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/layers_test.py)
    set_tests_properties(parameter_position_checker_test PROPERTIES LABELS "unit;sources" TIMEOUT 600)
endif()
