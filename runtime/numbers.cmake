# Filled in with the numbers service.
