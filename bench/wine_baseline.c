/* The baseline of a launch under wine: the least a Windows program serving
 * HTTP on loopback must do. It binds 127.0.0.1 on a port the system picks,
 * asks itself for one page over Winsock, answers it, and exits 0 when the
 * answer came back whole. One thread: the listening socket's backlog holds
 * the connection, and the socket buffers hold the request and the answer. */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string.h>

static const char request[] = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
static const char answer[] =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 15\r\n"
    "Connection: close\r\n\r\n{\"status\":\"ok\"}";

static int send_all(SOCKET s, const char *data, int size) {
  while (size > 0) {
    int sent = send(s, data, size, 0);
    if (sent <= 0) return 0;
    data += sent;
    size -= sent;
  }
  return 1;
}

int main(void) {
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 1;
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  struct sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (listener == INVALID_SOCKET || bind(listener, (struct sockaddr *)&address, sizeof address) != 0 ||
      listen(listener, 1) != 0 || getsockname(listener, (struct sockaddr *)&address, &length) != 0)
    return 1;

  SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (client == INVALID_SOCKET || connect(client, (struct sockaddr *)&address, sizeof address) != 0 ||
      !send_all(client, request, (int)strlen(request)))
    return 1;

  SOCKET served = accept(listener, NULL, NULL);
  char head[1024];
  int got = 0;
  /* Read up to the end of the request's head. */
  while (served != INVALID_SOCKET && got < (int)sizeof head - 1) {
    int n = recv(served, head + got, (int)sizeof head - 1 - got, 0);
    if (n <= 0) return 1;
    got += n;
    head[got] = '\0';
    if (strstr(head, "\r\n\r\n")) break;
  }
  if (served == INVALID_SOCKET || !send_all(served, answer, (int)strlen(answer))) return 1;
  closesocket(served);

  char reply[1024];
  got = 0;
  for (;;) {
    int n = recv(client, reply + got, (int)sizeof reply - 1 - got, 0);
    if (n < 0) return 1;
    if (n == 0 || got + n >= (int)sizeof reply - 1) {
      got += n > 0 ? n : 0;
      break;
    }
    got += n;
  }
  reply[got] = '\0';
  closesocket(client);
  closesocket(listener);
  WSACleanup();
  return strncmp(reply, "HTTP/1.1 200 ", 13) == 0 && strstr(reply, "{\"status\":\"ok\"}") ? 0 : 1;
}
