# Tests that drive the virtual board need it built first.
foreach(program flash_job_test flash_endpoints_test)
    if(TARGET ${program})
        add_dependencies(${program} board-sim)
    endif()
endforeach()
