# Filled in with the services service.
