# The block format and Command: no Win32, so they also build natively.
add_library(messaging_blocks STATIC
  ${CMAKE_CURRENT_LIST_DIR}/MessageBlock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ParamList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Command.cpp)
target_include_directories(messaging_blocks PUBLIC ${CMAKE_CURRENT_LIST_DIR})

# AllocateMessage/FreeMessage over malloc/free, for native builds and for tests
# that must not load the real library.
add_library(message_test_allocator STATIC ${CMAKE_CURRENT_LIST_DIR}/MessageTestAllocator.cpp)
target_include_directories(message_test_allocator PUBLIC ${CMAKE_CURRENT_LIST_DIR})
