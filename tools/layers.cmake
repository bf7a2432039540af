# Checks over the sources: modules are reached only through ModuleAccess, and includes point
# down the layers (tools/layers.py).
if(VELMOR_TESTS)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    add_test(NAME module_access_check COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/layers.py access)
    set_tests_properties(module_access_check PROPERTIES LABELS "unit;sources")
    add_test(NAME layering_check COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/layers.py layers)
    set_tests_properties(layering_check PROPERTIES LABELS "unit;sources")
endif()
