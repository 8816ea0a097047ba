# Applied to every target of ours through korvane_target_defaults().
function(korvane_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(KORVANE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(KORVANE_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    # With optimisation on, g++ 12 reads the instrumented code as uninitialised reads and huge memsets
    # inside libstdc++ (std::function in std::regex, vector::resize) that are not there; the build
    # without sanitizers keeps both warnings.
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized -Wno-stringop-overflow)
  endif()
  if(KORVANE_SANITIZE_THREADS)
    target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=thread)
    # g++ 12 warns that ThreadSanitizer does not follow std::atomic_thread_fence, which libstdc++'s
    # own headers use, and reads the instrumented code as the address sanitizer's above; the build
    # without it keeps the warnings.
    target_compile_options(${target} PRIVATE -Wno-tsan -Wno-maybe-uninitialized -Wno-stringop-overflow)
  endif()
endfunction()

# g++ 12 selects C++23 as -std=c++23; the architecture asks for -std=c++2b, the same mode.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(CMAKE_CXX23_STANDARD_COMPILE_OPTION "-std=c++2b")
endif()
