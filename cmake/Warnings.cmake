# Warnings for every target of ours (libraries' headers are system headers, so this is about our
# code only). KREDIT_WERROR turns them into errors; the test command builds with it.
option(KREDIT_WERROR "Treat warnings in our code as errors" OFF)

add_library(kredit_warnings INTERFACE)
target_compile_options(kredit_warnings INTERFACE
  -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wcast-align -Wpointer-arith
  -Wformat -Wformat-security -Wimplicit-fallthrough -Wmisleading-indentation -Wunused -Wundef -Wno-missing-field-initializers
  $<$<CXX_COMPILER_ID:GNU>:-Wduplicated-cond>
  # GCC 12 sees a dangling pointer in the way juce::ListenerList iterates (a local iterator it
  # unlinks again before returning): a false alarm from the inlined library code.
  $<$<CXX_COMPILER_ID:GNU>:-Wno-dangling-pointer>
  # Under the sanitizers GCC 12 warns of uninitialised members deep inside the standard library
  # (std::regex's automaton, std::function moves): its instrumentation confuses the analysis.
  # The plain build keeps the warning.
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<BOOL:${KREDIT_SANITIZE}>>:-Wno-maybe-uninitialized>
  $<$<BOOL:${KREDIT_WERROR}>:-Werror>)
