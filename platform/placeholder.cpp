// placeholder until the host lands
namespace tavplatform {}
