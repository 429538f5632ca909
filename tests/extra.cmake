# Test programs that start the virtual board need it built first.
foreach(program core_control_test board_sim_cli_test)
    if(TARGET ${program} AND TARGET board-sim)
        add_dependencies(${program} board-sim)
    endif()
endforeach()
