# The search selection kept per user and server, the keyboard shortcuts of the home page
# and the links of the program's own URL scheme that open a dataset.
target_sources(vardelo_app PRIVATE
  src/services/key_intents.cpp src/services/key_intents.h
  src/screens/browser/dataset_navigation.cpp src/screens/browser/dataset_navigation.h
  src/screens/links/app_links_widget.cpp src/screens/links/app_links_widget.h
)

if(TARGET kaplet_fake_server)
  vardelo_app_gtest(vardelo_selection_persistence_tests LOOPBACK
    SOURCES
      tests/sign_in_test_support.cpp
      tests/sign_in_test_support.h
      tests/selection_persistence_tests.cpp
    LIBS SQLite::SQLite3)

  vardelo_app_gtest(vardelo_app_links_tests LOOPBACK
    SOURCES
      tests/app_links_tests.cpp)
endif()

vardelo_app_gtest(vardelo_home_keys_tests
  SOURCES
    tests/home_keys_tests.cpp)
