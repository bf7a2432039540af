# Checks over the sources (tools/layers.py): modules are reached only through ModuleAccess,
# includes point down the layers, folders include each other in no circle, no include names a
# header two files share, and module code reaches a set's values only through the accessors
# typed by the module's positions.
if(VELMOR_TESTS)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    foreach(check module_access:access layering:layers folder_circle:circles shared_name:names value_indexing:values)
        string(REPLACE ":" ";" parts ${check})
        list(GET parts 0 test)
        list(GET parts 1 command)
        add_test(NAME ${test}_check COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/layers.py ${command})
        set_tests_properties(${test}_check PROPERTIES LABELS "unit;sources")
    endforeach()
    # The value-indexing check itself, on small trees of indexed and typed reads.
    add_test(NAME value_indexing_checker_test COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/layers_test.py)
    set_tests_properties(value_indexing_checker_test PROPERTIES LABELS "unit;sources")
    # A number where a parameter position is expected does not compile: each misuse in
    # position_misuse.cpp is compiled with the flags the build gives app/common/ModuleAccess.cpp
    # and must fail with its own error; the typed forms must compile.
    if(VELMOR_WITH_JUCE)
        add_test(NAME parameter_position_types
                 COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/position_types.py
                         --build ${CMAKE_BINARY_DIR}
                         --like ${CMAKE_SOURCE_DIR}/app/common/ModuleAccess.cpp
                         --cases ${CMAKE_CURRENT_LIST_DIR}/position_misuse.cpp)
        set_tests_properties(parameter_position_types PROPERTIES LABELS "unit;sources" TIMEOUT 1800)
    endif()
endif()
