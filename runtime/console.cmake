# Filled in with the console service.
