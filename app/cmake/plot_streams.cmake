# The plot engine's UI side, and its plot-state store as the one start-up opens.
if(TARGET netcdf4_agent)
  if(TARGET netcdf4_agent_streams)
    target_link_libraries(vardelo_app PUBLIC netcdf4_agent_streams)
  else()
    target_link_libraries(vardelo_app PUBLIC netcdf4_agent)
  endif()
  set_property(SOURCE src/utils/plot_state_store.cpp APPEND PROPERTY COMPILE_DEFINITIONS VARDELO_PLOT_ENGINE_STORE=1)

  vardelo_app_gtest(vardelo_plot_streams_tests
    SOURCES
      tests/plot_streams_store_tests.cpp)

  # isHDF5plottable answered by the plot engine once the real start-up has run.
  vardelo_app_gtest(vardelo_recommended_plots_tests
    SOURCES
      tests/recommended_plots_startup_tests.cpp)
endif()
