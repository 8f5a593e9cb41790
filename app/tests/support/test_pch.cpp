// The unit that owns the test programs' precompiled header (test_pch.h).
